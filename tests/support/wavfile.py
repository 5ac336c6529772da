"""WAV files of 32-bit IEEE floats, mono but for the test sounds of
plug-ins with several audio inputs: the form of every test sound the tests
write and every output they capture. Samples are written from floats
or from their exact bit patterns, and read back as bit patterns, so that a
comparison is bit for bit and a NaN keeps its payload."""

import struct

FLOAT = 3             # WAVE_FORMAT_IEEE_FLOAT
EXTENSIBLE = 0xFFFE   # WAVE_FORMAT_EXTENSIBLE, whose sub-format names the coding


def write(path, samples, rate, as_bits=False, channels=1):
    """Writes samples (floats, or 32-bit patterns with as_bits) at rate;
    with several channels, samples holds their frames interleaved."""
    def chunk(tag, body):
        return tag + struct.pack("<I", len(body)) + body
    fmt = struct.pack("<HHIIHH", FLOAT, channels, rate, rate * 4 * channels, 4 * channels, 32)
    data = struct.pack(f"<{len(samples)}{'I' if as_bits else 'f'}", *samples)
    with open(path, "wb") as f:
        f.write(chunk(b"RIFF", b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data)))


def read(path, channels=1):
    """(rate, samples as 32-bit patterns) of a float WAV file, mono unless
    `channels` says otherwise (frames interleaved)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == EXTENSIBLE and len(body) >= 26:
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            samples = list(struct.unpack(f"<{size // 4}I", body[:size // 4 * 4]))
        pos += 8 + size + (size & 1)
    if not fmt or fmt[0] != FLOAT or fmt[1] != channels or fmt[5] != 32 or samples is None:
        raise ValueError(f"{path}: not a {channels}-channel WAV of 32-bit floats (format, channels, rate, "
                         f"bytes/s, block, bits: {fmt})")
    return fmt[2], samples
