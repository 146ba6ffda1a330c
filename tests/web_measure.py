#!/usr/bin/python3
"""End to end: the measuring loop run from a phone. The editor's window (under Xvfb) with its browser
remote and the simulated amplifier and room; headless Chromium at 390x844 with touch. A page cannot
measure until the window allows it (its button and a crafted message are both refused); then "Allow
measuring from the browser page" is ticked in the window's measuring dialog, and the page measures three
positions, removes one and measures it again, attaches, fits, applies (after asking) and measures
again. The figures on the page must be those in the files; a second page asking to measure meanwhile is
told who is measuring; progress comes at least every 250 ms and the page receives under 50 kB/s.
With --shots DIR it keeps a screenshot of the panel on the phone."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("python3-selenium is not installed: skipping")
    sys.exit(77)

chromium = shutil.which("chromium")
driver_path = shutil.which("chromedriver")
if not chromium or not driver_path or not shutil.which("xdotool"):
    print("chromium, chromium-driver or xdotool is not installed: skipping")
    sys.exit(77)
if not os.environ.get("DISPLAY"):
    print("no display: skipping")
    sys.exit(0)

app = sys.argv[1]
shots = sys.argv[sys.argv.index("--shots") + 1] if "--shots" in sys.argv else None
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_checks import check, failures, phone, wait  # noqa: E402


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()


def window(pattern, seconds=15):
    return wait(lambda: xdotool("search", "--onlyvisible", "--name", pattern).split("\n")[0], seconds)


def geometry(w):
    values = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", w).split("\n") if "=" in line)
    return int(values["X"]), int(values["Y"])


def click(x, y):
    xdotool("mousemove", str(x), str(y), "click", "1")


def amplifier_state():
    try:
        with open(os.path.join(home, "amplifier.state")) as f:
            return f.read()
    except OSError:
        return ""


def answer_yes(pattern):
    box = window(pattern)
    for _ in range(10):
        if not box:
            break
        time.sleep(0.2)
        xdotool("windowactivate", "--sync", box)
        xdotool("key", "Return")
        if wait(lambda: box not in xdotool("search", "--onlyvisible", "--name", pattern), 1):
            return True
    return False


home = tempfile.mkdtemp()
speaker = os.path.join(home, "speaker.txt")
with open(speaker, "w") as f:
    import math
    f.write("Freq(Hz) SPL(dB)\n")
    hz = 10.0
    while hz <= 24000:
        l, d = math.log2(hz / 900) / 0.5, math.log2(hz / 3500) / 0.3
        f.write("%.3f %.3f\n" % (hz, 88 - 3 * math.log2(1 + (60 / hz) ** 4) + 5 * math.exp(-l * l) - 4 * math.exp(-d * d)))
        hz *= 1.02
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
env = dict(os.environ, HOME=home, TESSARO_DEVICE="simulator", TESSARO_SIM_STATE=os.path.join(home, "amplifier.state"),
           TESSARO_SIM_SPEAKER_A=speaker, TESSARO_SIM_ROOM_NOISE="-110",
           TESSARO_SWEEP_LOCK=os.path.join(home, "sweep.lock"))
editor = subprocess.Popen([app, "--http-port", str(port)], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
browser = None
measured_dir = os.path.join(home, ".config", "Tessaro")
try:
    main = window("^ Tessaro ", 20)
    if not check(main, "the editor's window"):
        sys.exit(1)
    check(answer_yes("KDSseries amplifier connected"), "connected to the simulated amplifier")
    wait(lambda: "KDS-500" in xdotool("getwindowname", main), 5)
    time.sleep(1.5)   # the read-back

    browser = phone(webdriver, Service, chromium, driver_path)
    browser.get("http://127.0.0.1:%d/" % port)
    js = browser.execute_script
    check(wait(lambda: js("return tessaroPage.state.amp.online && tessaroPage.state.measuring"), 10), "the page is online")

    def measuring(field=None):
        m = js("return tessaroPage.state.measuring")
        return m if field is None else (m or {}).get(field)

    def tap(element_id):
        element = browser.find_element(By.ID, element_id)
        js("arguments[0].scrollIntoView({block: 'center'})", element)
        element.click()

    def crafted(message):
        """A message sent on a socket of its own (a second page, or a crafted one): the first answer."""
        return browser.execute_async_script("""
            const done = arguments[arguments.length - 1], text = arguments[0];
            const ws = new WebSocket('ws://' + location.host + '/ws');
            ws.onopen = () => ws.send(text);
            ws.onmessage = (e) => { const m = JSON.parse(e.data); if (m.t === 'error') { ws.close(); done(m.reason); } };
            setTimeout(() => done(null), 4000);""", message)

    # 1. Not allowed: the panel says why, and the program refuses a crafted request.
    check(wait(lambda: browser.find_element(By.ID, "m-why").is_displayed()), "the panel says why it cannot measure")
    check("Allow measuring from the browser page" in browser.find_element(By.ID, "m-why").text, "and how to allow it")
    reason = crafted('{"t":"measure","do":"measure","ch":0,"positions":1}')
    check(reason and "Measuring from the page is off" in reason, "a crafted measure is refused: %r" % reason)

    # 2. Allowed in the window: its measuring dialog (Parametric EQ, "Measure…"), the tick, Close.
    x, y = geometry(main)
    click(x + 330, y + 50)
    time.sleep(0.5)
    click(x + 687, y + 255)
    dialog = window("^Measure… channel A", 10)
    if check(dialog, "the window's measuring dialog"):
        time.sleep(0.5)
        dx, dy = geometry(dialog)
        click(dx + 60, dy + 26 + 371)    # "Allow measuring from the browser page"
        time.sleep(0.3)
        click(dx + 590, dy + 26 + 440)   # Close
    check(wait(lambda: measuring("allowed"), 5), "allowed in the window, the page may measure")
    check(wait(lambda: browser.find_element(By.ID, "m-measure").is_displayed()), "the Measure panel shows")

    # 3. Three positions: the first at -30 dBFS, its progress every 250 ms at most, little traffic.
    check(abs((measuring("level") or 0) + 30.0) < 0.05, "the session's first sweep plays at -30 dBFS: %r" % measuring("level"))
    small = [b for b in browser.find_elements(By.CSS_SELECTOR, "#measure button") if b.is_displayed() and
             (b.size["height"] < 40 or b.size["width"] < 40)]
    check(not small, "every target of the panel is 40 px or more: %r" % [b.get_attribute("id") or b.text for b in small])
    tap("m-more")
    tap("m-more")
    check(browser.find_element(By.ID, "m-positions").text == "3", "three positions chosen")
    js("tessaroPage.traffic.bytes = 0; tessaroPage.traffic.progress = []")
    started = time.time()
    tap("m-measure")
    check(wait(lambda: measuring("busy"), 5), "the sweep plays")
    refusal = crafted('{"t":"measure","do":"measure","ch":0}')
    check(refusal and "being measured from a browser page" in refusal, "a second page is told who is measuring: %r" % refusal)
    check(wait(lambda: measuring("kept") == 1 and not measuring("busy"), 30), "position 1 kept")
    seconds = time.time() - started
    times = js("return tessaroPage.traffic.progress")
    gaps = [b - a for a, b in zip(times, times[1:])]
    check(len(times) > 5 and max(gaps) <= 250.0, "progress every %.0f ms at most (%d updates)" % (max(gaps) if gaps else -1, len(times)))
    rate = js("return tessaroPage.traffic.bytes") / seconds
    check(rate < 50000, "the page received %.1f kB/s while measuring" % (rate / 1000))
    for position in (2, 3):
        check(browser.find_element(By.ID, "m-measure").text == "Measure position %d of 3" % position, "the button asks for position %d" % position)
        tap("m-measure")
        check(wait(lambda: measuring("kept") == position and not measuring("busy"), 30), "position %d kept" % position)
    check(measuring("review") and len(measuring("curves")["positions"]) == 3, "three positions drawn, waiting for Attach")

    # 4. One removed and measured again, then attached.
    browser.find_elements(By.CSS_SELECTOR, "#m-list button")[1].click()
    check(wait(lambda: measuring("kept") == 2), "position 2 removed")
    tap("m-measure")
    check(wait(lambda: measuring("kept") == 3 and measuring("review"), 30), "measured again: three positions")
    if shots:
        js("document.getElementById('measure').scrollIntoView()")
        time.sleep(0.5)
        browser.save_screenshot(os.path.join(shots, "web-measure-phone.png"))
    tap("m-attach")
    check(wait(lambda: measuring("measured"), 10), "attached")
    text = os.path.join(measured_dir, "Untitled.measured-A.txt")
    check(wait(lambda: "3 position(s)" in open(text).read(), 5), "the measurement is kept as the window keeps it: " + text)

    # 5. Fit, Apply after asking, and the amplifier holds it.
    tap("m-fit")
    check(wait(lambda: measuring("fit"), 10), "the proposed bands are shown")
    lines = browser.find_element(By.ID, "m-fit-lines").text
    check(lines.startswith("Channel A, range"), "with the fit's own summary: %r" % lines[:60])
    check(wait(lambda: measuring("curves").get("proposal")), "and the predicted curve")
    before = amplifier_state()
    tap("m-apply")
    alert = wait(lambda: browser.switch_to.alert, 3)
    check(alert and "Apply the fitted bands to channel A" in alert.text, "Apply asks first")
    alert.accept()
    bands = lambda text: [line for line in text.split("\n") if line.startswith("/channel/1/peq/")][:8]
    check(wait(lambda: amplifier_state() and bands(amplifier_state()) != bands(before), 5), "the amplifier holds the applied bands")

    # 6. Measured again (three positions, checked against the prediction): the window's figure.
    for position in (1, 2, 3):
        tap("m-again")
        check(wait(lambda: measuring("kept") == position and not measuring("busy"), 30), "measured again, position %d" % position)
    tap("m-attach")
    again_text = wait(lambda: measuring("againText"), 10) or ""
    shown = browser.find_element(By.ID, "m-again-text").text
    check(shown == again_text and shown.startswith("Measured again: matches the prediction within"), "the page says: %r" % shown)
    header = open(os.path.join(measured_dir, "Untitled.measured-again-A.txt")).read()
    m = re.search(r"deviation from the prediction: ([0-9.]+) dB RMS, ([0-9.]+) dB at most", header)
    figures = re.search(r"within ([0-9.]+) dB RMS \(([0-9.]+) dB at most\)", shown)
    if check(m and figures, "figures in the file and on the page"):
        # The file has three decimals, the page what the window shows: the same figure rounded.
        decimals = len(figures.group(1).split(".")[1])
        same = all(abs(float(m.group(i)) - float(figures.group(i))) <= 0.5 * 10 ** -decimals + 1e-4 for i in (1, 2))
        check(same, "the page's figures are the file's: %s / %s" % (figures.group(0), m.group(0)))
finally:
    if browser:
        browser.quit()
    editor.kill()
    editor.wait()
    shutil.rmtree(home, ignore_errors=True)

print("%d failed" % len(failures) if failures else "all passed")
sys.exit(1 if failures else 0)
