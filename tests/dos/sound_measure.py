"""Measurements of a captured sound (a WAV file, 16-bit PCM, any channels).

    s = Sound.load("page.wav")
    s.seconds                     length of the file
    s.loud_span()                 (start, end) in seconds of the audible part
    s.loud_seconds()              how much of the file is audible
    s.dominant_frequency(a, b)    the strongest frequency in [a, b) seconds
    s.gaps(min_ms)                quiet runs inside the loud span
    s.clicks()                    sample steps far larger than the sound's own
    s.onsets()                    moments where quiet turns into sound

Loudness is judged in 10 ms windows of the channels' mean: a window is loud
when its RMS exceeds `threshold` (100 of 32,767 by default, -50 dBFS).
"""

import wave

import numpy as np

WINDOW_S = 0.010


class Sound:
    def __init__(self, samples, rate, threshold=100.0):
        self.samples = np.asarray(samples, dtype=np.float64)
        self.rate = rate
        self.threshold = threshold

    @classmethod
    def load(cls, path, threshold=100.0):
        with wave.open(str(path), "rb") as w:
            if w.getsampwidth() != 2:
                raise ValueError("only 16-bit PCM WAV files are measured")
            frames = w.readframes(w.getnframes())
            channels = w.getnchannels()
            rate = w.getframerate()
        data = np.frombuffer(frames, dtype="<i2").astype(np.float64)
        if channels > 1:
            data = data[: len(data) // channels * channels].reshape(-1, channels).mean(axis=1)
        return cls(data, rate, threshold)

    @classmethod
    def load_raw(cls, path, rate=44100, channels=2, threshold=100.0):
        """Signed 16-bit little-endian samples without a header (SDL's disk
        driver writes them so)."""
        with open(str(path), "rb") as f:
            data = np.frombuffer(f.read(), dtype="<i2").astype(np.float64)
        if channels > 1:
            data = data[: len(data) // channels * channels].reshape(-1, channels).mean(axis=1)
        return cls(data, rate, threshold)

    @property
    def seconds(self):
        return len(self.samples) / self.rate

    def _window(self):
        return max(1, int(round(self.rate * WINDOW_S)))

    def window_rms(self):
        n = self._window()
        count = len(self.samples) // n
        if count == 0:
            return np.zeros(0)
        blocks = self.samples[: count * n].reshape(count, n)
        return np.sqrt((blocks**2).mean(axis=1))

    def _loud(self):
        return self.window_rms() > self.threshold

    def loud_span(self):
        """(start, end) in seconds from the first to the last loud window,
        or None when nothing is loud."""
        loud = np.nonzero(self._loud())[0]
        if len(loud) == 0:
            return None
        step = self._window() / self.rate
        return (loud[0] * step, (loud[-1] + 1) * step)

    def loud_seconds(self):
        return float(self._loud().sum()) * self._window() / self.rate

    def peak(self):
        return float(np.abs(self.samples).max()) if len(self.samples) else 0.0

    def dominant_frequency(self, start=None, end=None):
        """The strongest frequency between start and end seconds (the loud
        span by default): Hann-windowed FFT with a parabolic peak."""
        if start is None or end is None:
            span = self.loud_span()
            if span is None:
                return None
            start = span[0] if start is None else start
            end = span[1] if end is None else end
        seg = self.samples[int(start * self.rate) : int(end * self.rate)]
        if len(seg) < 16:
            return None
        seg = seg - seg.mean()
        spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg))))
        k = int(spectrum[1:].argmax()) + 1
        shift = 0.0
        if k < len(spectrum) - 1:
            a, b, c = (np.log(spectrum[i] + 1e-9) for i in (k - 1, k, k + 1))
            denom = a - 2 * b + c
            if denom != 0:
                shift = 0.5 * (a - c) / denom
        return (k + shift) * self.rate / len(seg)

    def gaps(self, min_ms=0.34, level=None):
        """Quiet runs inside the loud span, as (start, seconds) pairs: runs of
        at least min_ms milliseconds where no sample's magnitude exceeds
        level (threshold / 4 by default), not counting the quiet edges
        of the span's first and last windows.  Dropouts between blocks show up
        here; a sound's own zero crossings are far shorter."""
        span = self.loud_span()
        if span is None:
            return []
        level = self.threshold / 4 if level is None else level
        a, b = int(span[0] * self.rate), int(span[1] * self.rate)
        quiet = np.abs(self.samples[a:b]) <= level
        edges = np.diff(np.concatenate(([0], quiet.astype(np.int8), [0])))
        starts = np.nonzero(edges == 1)[0]
        ends = np.nonzero(edges == -1)[0]
        need = min_ms / 1000 * self.rate
        return [
            ((a + s) / self.rate, (e - s) / self.rate)
            for s, e in zip(starts, ends)
            if e - s >= need and s > 0 and e < len(quiet)
        ]

    def clicks(self, factor=8.0):
        """Moments (seconds) where one sample step is more than `factor`
        times the 99.9th percentile of all steps in the loud span."""
        span = self.loud_span()
        if span is None:
            return []
        a, b = int(span[0] * self.rate), int(span[1] * self.rate)
        steps = np.abs(np.diff(self.samples[a:b]))
        if len(steps) < 2:
            return []
        usual = np.percentile(steps, 99.9)
        if usual <= 0:
            return []
        return [(a + i + 1) / self.rate for i in np.nonzero(steps > factor * usual)[0]]

    def onsets(self, min_quiet_s=0.05):
        """Moments (seconds) where a loud stretch begins after at least
        min_quiet_s of quiet (or at the file's start)."""
        loud = self._loud()
        step = self._window() / self.rate
        need = max(1, int(round(min_quiet_s / step)))
        out, quiet_run = [], need
        for i, is_loud in enumerate(loud):
            if is_loud:
                if quiet_run >= need:
                    out.append(i * step)
                quiet_run = 0
            else:
                quiet_run += 1
        return out

    def quiet_after(self, when):
        """True when nothing is loud from `when` seconds on."""
        loud = np.nonzero(self._loud())[0]
        step = self._window() / self.rate
        return len(loud) == 0 or (loud[-1] + 1) * step <= when


def load(path, threshold=100.0):
    return Sound.load(path, threshold)
