#!/usr/bin/python3
"""What `tessaro-preset serve --http-port` costs on the simulated amplifier: its CPU time as a
share of one core over SECONDS (default 10), first with no page, then with four pages connected
(plain WebSocket clients on loopback) while the meters stream. Prints meter texts per second too.
usage: web_serve_cpu.py TESSARO-PRESET [SECONDS]"""
import base64
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

tool = sys.argv[1]
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
home = tempfile.mkdtemp()
serve = subprocess.Popen([tool, "serve", "--http-port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         env=dict(os.environ, HOME=home, TESSARO_DEVICE="simulator"))
port = int(re.search(r"127\.0\.0\.1:(\d+)", serve.stdout.readline()).group(1))
ticks = os.sysconf("SC_CLK_TCK")


def cpu_seconds():
    with open("/proc/%d/stat" % serve.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks


def share(duration):
    c0, t0 = cpu_seconds(), time.time()
    time.sleep(duration)
    return 100.0 * (cpu_seconds() - c0) / (time.time() - t0)


meters = [0] * 4
stop = False


def page(index):
    s = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://127.0.0.1:%d\r\nUpgrade: websocket\r\n"
               "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (port, port, key)).encode())
    data = b""
    while b"\r\n\r\n" not in data:
        data += s.recv(4096)
    s.settimeout(0.5)
    while not stop:
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        meters[index] += chunk.count(b'"meters"')
    s.close()


time.sleep(2)   # connected and reading back
idle = share(seconds)
threads = [threading.Thread(target=page, args=(i,)) for i in range(4)]
for t in threads:
    t.start()
time.sleep(1)
start_counts = list(meters)
busy = share(seconds)
rate = (sum(meters) - sum(start_counts)) / 4 / seconds
stop = True
for t in threads:
    t.join()
serve.terminate()
serve.wait(10)
print("serve, no page:            %.2f %% of one core" % idle)
print("serve, 4 pages and meters: %.2f %% of one core, %.1f meter texts per second per page" % (busy, rate))
