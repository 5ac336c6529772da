// WAV files: what a file says of itself (to tell the user what became of
// it), and the render's download, 32-bit float so that every sample
// keeps its bits.

// {channels, rate} from a RIFF/WAVE header, or null for anything else.
export function wavFormat(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  for (let at = 12; at + 8 <= bytes.byteLength; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
    if (tag(at) === 'fmt ' && at + 16 <= bytes.byteLength) {
      return { channels: view.getUint16(at + 10, true), rate: view.getUint32(at + 12, true) };
    }
  }
  return null;
}

// A mono 32-bit float WAV of `samples` at `rate`.
export function encodeWav(samples, rate) {
  const data = samples.length * 4;
  const view = new DataView(new ArrayBuffer(44 + data));
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true);  // IEEE float
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 4, true);
  view.setUint16(32, 4, true);
  view.setUint16(34, 32, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  new Float32Array(view.buffer, 44).set(samples);
  return new Blob([view.buffer], { type: 'audio/wav' });
}
