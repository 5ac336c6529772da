-- One render in Ardour, headless: ardour7-lua render.lua JOB
--
-- JOB is a Lua file that render.py writes; it returns a table:
--   session, name   an empty session (ardour7-new_session, mono master bus)
--   inputs, length  the test sound, a mono float WAV at the session's rate
--                   per channel of the track (one or two), and its length
--                   in samples
--   export, preset  the folder the export goes to, and the id of the export
--                   preset (32-bit float WAV at the session's rate, no
--                   dither, no normalisation)
--   tempo           nil (Ardour's 120 BPM), or the tempo map: { {sample, bpm}, ... },
--                   each tempo constant from its sample on
--   plugin          nil, or { uri, controls = { {port, value}, ... },
--                   automation = nil or { port, points = { {sample, value}, ... } } }
--
-- The session gets one mono track, "zarn", whose region plays the test sound
-- from sample 0, without fades, through the plug-in (first in the track's
-- processors), unity gain and the mono master bus into the export. Ardour
-- makes a region only from a file it records, imports or bounces, and
-- headless it has no import: so the track first bounces `length` samples of
-- silence, which gives the region and its file; with the session closed,
-- the test sound takes that file's place, and the session is loaded again.
--
-- Says each step on a line of its own ("render.lua: exported" is the last);
-- a failure prints its reason and exits with status 1.

local job = dofile(arg[1])
-- each line out at once, so that a crash leaves the last step in the log
io.stdout:setvbuf("no")
local function say(...) print("render.lua: " .. string.format(...)) end
local NoGroup = PBD.GroupControlDisposition.NoGroup
local TRACK = "zarn"

local function check(ok, message)
  if not ok then error(message, 0) end
  return ok
end

local function unity(route)
  route:gain_control():set_value(1, NoGroup)
  route:trim_control():set_value(1, NoGroup)
end

-- The track, and its region over a placeholder file per channel; returns
-- the files' paths.
local function add_track()
  local channels = #job.inputs
  local tracks = Session:new_audio_track(channels, channels, nil, 1, TRACK, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, false)
  check(tracks:size() == 1, "cannot add a track of " .. channels .. " channels")
  local track = tracks:front()
  -- strict I/O: the track keeps its channels whatever the plug-in's ports,
  -- the plug-in's outputs beyond them left unconnected
  track:set_strict_io(true)
  local region = track:bounce_range(0, job.length, ARDOUR.InterThreadInfo(),
                                    ARDOUR.LuaAPI.nil_proc(), false, "input", false)
  check(not region:isnil(), "cannot bounce the track to make its region")
  local audio = region:to_audioregion()
  audio:set_fade_in_active(false)
  audio:set_fade_out_active(false)
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
  local paths = {}
  for c = 1, channels do
    paths[c] = region:source(c - 1):to_filesource():path()
  end
  return paths
end

local function make_track()
  check(load_session(job.session, job.name), "cannot load the session " .. job.session)
  -- no fades where a region starts or ends, nor where the transport starts or stops
  Session:cfg():set_use_region_fades(false)
  Session:cfg():set_use_transport_fades(false)
  local path = add_track()
  say("track and region made")
  Session:save_state("", false, false, false, false, false)
  -- Lua's references to the session's objects must go before the session:
  -- the next session crashes on them
  collectgarbage()
  close_session()
  say("session closed")
  return path
end

local function copy_file(from, to)
  local source = check(io.open(from, "rb"), "cannot read " .. from)
  local bytes = source:read("a")
  source:close()
  local target = check(io.open(to, "wb"), "cannot write " .. to)
  target:write(bytes)
  target:close()
end

local function plugin_control(insert, port)
  local control = insert:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, port), false)
  check(not control:isnil(), "the plug-in has no control on port " .. port)
  return control
end

local function add_plugin(track, p)
  -- Automation in samples: by default a plug-in's automation counts in
  -- beats (at 120 bpm), where points a sample apart fall together.
  local processor = ARDOUR.LuaAPI.new_plugin_with_time_domain(Session, p.uri, ARDOUR.PluginType.LV2,
                                                               Temporal.TimeDomain.AudioTime, "")
  check(not processor:isnil(), "Ardour finds no LV2 plug-in " .. p.uri)
  check(track:add_processor_by_index(processor, 0, nil, true) == 0,
        "the track does not take the plug-in " .. p.uri)
  local insert = processor:to_insert()
  local channels = #job.inputs
  check(insert:input_streams():n_audio() == channels and insert:output_streams():n_audio() == channels,
        "the plug-in does not run on the track's " .. channels .. " channels in and out")
  -- values go to the plug-in as given, outside the port's range too
  for _, c in ipairs(p.controls) do
    plugin_control(insert, c[1]):set_value(c[2], NoGroup)
  end
  if p.automation then
    local control = plugin_control(insert, p.automation.port)
    local list = control:alist()
    list:clear_list()
    for _, point in ipairs(p.automation.points) do
      list:add(Temporal.timepos_t(point[1]), point[2], false, false)
    end
    check(list:size() == #p.automation.points,
          string.format("Ardour keeps %d of the %d automation points", list:size(), #p.automation.points))
    control:set_automation_state(ARDOUR.AutoState.Play)
  end
end

local function set_tempo(points)
  local map = Temporal.TempoMap.fetch_writable()
  for _, point in ipairs(points) do
    map:set_tempo(Temporal.Tempo(point[2], point[2], 4), Temporal.timepos_t(point[1]))
  end
  Temporal.TempoMap.update(map)
end

local function render()
  local placeholders = make_track()
  for c, path in ipairs(placeholders) do
    copy_file(job.inputs[c], path)
  end

  check(load_session(job.session, job.name), "cannot load the session " .. job.session)
  say("session loaded again")
  local track = Session:route_by_name(TRACK):to_track()
  -- the track plays its region, and only the master bus hears it
  track:input():disconnect_all(nil)
  track:output():disconnect_all(nil)
  for c = 0, #job.inputs - 1 do
    check(track:output():connect(track:output():audio(c), Session:master_out():input():audio(c):name(), nil) == 0,
          "cannot connect the track to the master bus")
  end
  track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorDisk, NoGroup)
  unity(track)
  unity(Session:master_out())
  if job.tempo then set_tempo(job.tempo) end
  if job.plugin then add_plugin(track, job.plugin) end
  say("%s at %d Hz, blocks of %d samples", AudioEngine:current_backend_name(),
      Session:nominal_sample_rate(), Session:get_block_size())

  -- The export is kept in a global, so that Lua's collector never destroys
  -- it (see the end): destroying it crashes now and then.
  EXPORT = Session:simple_export()
  local export = EXPORT
  check(export:set_preset(job.preset), "Ardour finds no export preset " .. job.preset)
  export:set_folder(job.export)
  export:set_range(0, job.length)
  check(export:check_outputs(), "the master bus has no outputs to export")
  check(export:run_export(), "the export failed")
  say("exported")
end

local ok, message = pcall(render)
if not ok then
  io.stderr:write("render.lua: " .. tostring(message) .. "\n")
end
-- The engine stops first: a session that has exported does not close while
-- the engine runs, its process thread never woken to end. Then the session
-- closes (if one is open), and the process ends without closing Lua, whose
-- collector would otherwise destroy the export after the session.
AudioEngine:stop(false)
pcall(close_session)
os.exit(ok and 0 or 1, false)
