// A stand-in for the Pd host, for tests: it implements the Pd functions the
// frame calls, records what the frame does with them, and lets a test drive
// an object as Pd would (create, send messages, build the signal chain, run
// blocks, delete). Plain C-style calls, so the same host also builds as a
// Windows pd.dll for the cross-platform runner.
#pragma once

#include <m_pd.h>

#if defined(_WIN32) && defined(PD_INTERNAL)
#define HOST_API extern "C" __declspec(dllexport)
#elif defined(_WIN32)
#define HOST_API extern "C" __declspec(dllimport)
#else
#define HOST_API extern "C"
#endif

// Console lines ("post: ...", "error: ...") and outlet messages
// ("outlet 0: selector atoms ..."), in the order they happened.
HOST_API int host_log_count(void);
HOST_API const char* host_log_line(int i);
HOST_API void host_log_clear(void);

// The class most recently registered under `name`, or null.
HOST_API t_class* host_find_class(const char* name);
// Calls the class's creation method as Pd does for an object box.
HOST_API t_object* host_create(t_class* c, int argc, t_atom* argv);
// Calls the class's free method, then releases inlets, outlets and record.
HOST_API void host_destroy(t_object* x);
// Inlets made by inlet_new (the main inlet not counted), and outlets.
HOST_API int host_inlet_count(t_object* x);
HOST_API int host_outlet_count(t_object* x);
HOST_API int host_outlet_is_signal(t_object* x, int outlet);
// Delivers a message to the main inlet, dispatched as Pd would.
HOST_API void host_send(t_object* x, t_symbol* s, int argc, t_atom* argv);
// Builds a signal chain holding only `x`: nvec signals of n samples at rate
// sr (the main inlet, the signal inlets, then the signal outlets), each
// mono.
HOST_API void host_dsp(t_object* x, int n, t_float sr, int nvec, t_sample** vecs);
// The same with multichannel signals, as Pd 0.54 and later build them:
// signal i has chans[i] channels of n samples, one after another in
// vecs[i]. An object whose class takes multichannel signals gives each
// output its channel count with signal_setmultiout, and an output's vector
// is vecs[i] when chans[i] channels fit there, else one of the host's own
// (and an error line says so). Like Pd, the host refuses an input of more
// than one channel to any other object, with an error line, and leaves
// that object out of the chain.
HOST_API void host_dsp_multi(t_object* x, int n, t_float sr, int nvec, t_sample** vecs, const int* chans);
// Adds `x` to the chain as host_dsp_multi builds it, after the objects
// already in it: several objects side by side, as in a patch.
HOST_API void host_dsp_add(t_object* x, int n, t_float sr, int nvec, t_sample** vecs, const int* chans);
// Output j of the most recent chain: its channels and its vector.
HOST_API int host_output_channels(int j);
HOST_API t_sample* host_output_vector(int j);
// The flags a class was registered with (CLASS_MULTICHANNEL among them).
HOST_API int host_class_flags(t_class* c);
// Runs the routines of the chain once, as one audio tick.
HOST_API void host_tick(void);
// How many routines the chain holds.
HOST_API int host_chain_size(void);
#ifndef CLASS_MULTICHANNEL
// Pd's own from 0.54 on; older headers lack it. Exported, so that a plug-in
// looking it up where Pd's functions live finds it.
HOST_API void signal_setmultiout(t_signal** sig, int nchans);
#endif

// Nonzero while the host itself is running: its own allocations are not
// the frame's, so fault injection leaves them alone.
HOST_API int host_is_busy(void);
