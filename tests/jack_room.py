#!/usr/bin/python3
# A loudspeaker and room as a JACK client with a response the test knows: in_1 comes back on out_1 as the
# microphone (half the level, 37 samples late, through a +6 dB peak at 1 kHz, Q 2) and on out_2 as the
# loop-back reference. Modes: normal, silent, clipped, noisy.
import math, random, sys, threading
import jack

DELAY, GAIN = 37, 0.5
RATE = 48000.0


def peak(hz=1000.0, db=6.0, q=2.0, rate=RATE):
    a = 10 ** (db / 40)
    w = 2 * math.pi * hz / rate
    alpha = math.sin(w) / (2 * q)
    a0 = 1 + alpha / a
    return ((1 + alpha * a) / a0, -2 * math.cos(w) / a0, (1 - alpha * a) / a0, -2 * math.cos(w) / a0, (1 - alpha / a) / a0)


def response_db(hz):
    b0, b1, b2, a1, a2 = peak()
    z = complex(math.cos(-2 * math.pi * hz / RATE), math.sin(-2 * math.pi * hz / RATE))
    h = (b0 + b1 * z + b2 * z * z) / (1 + a1 * z + a2 * z * z)
    return 20 * math.log10(abs(h) * GAIN)


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "normal"
    client = jack.Client("room", no_start_server=True)
    inp = client.inports.register("in_1")
    mic = client.outports.register("out_1")
    ref = client.outports.register("out_2")
    b0, b1, b2, a1, a2 = peak()
    state = {"z1": 0.0, "z2": 0.0, "line": [0.0] * DELAY}
    rng = random.Random(1)

    @client.set_process_callback
    def process(frames):
        x = memoryview(inp.get_buffer()).cast("f")
        m = memoryview(mic.get_buffer()).cast("f")
        r = memoryview(ref.get_buffer()).cast("f")
        line = state["line"]
        z1, z2 = state["z1"], state["z2"]
        for i in range(frames):
            v = x[i]
            r[i] = v
            y = b0 * v + z1
            z1 = b1 * v - a1 * y + z2
            z2 = b2 * v - a2 * y
            line.append(GAIN * y)
            out = line.pop(0)
            if mode == "silent":
                out = 0.0
            elif mode == "clipped":
                out = max(-1.0, min(1.0, out * 40.0))
            elif mode == "noisy":
                out += rng.gauss(0.0, 0.003)
            m[i] = out
        state["z1"], state["z2"] = z1, z2

    with client:
        print("ready", flush=True)
        threading.Event().wait()


if __name__ == "__main__":
    main()
