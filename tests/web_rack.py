#!/usr/bin/python3
"""End to end: the rack on a phone. The rack window (under Xvfb) with eight simulated amplifiers and its
page; headless Chromium at 390x844 with touch. The page must show eight strips without scrolling
sideways, its "+1 dB" of a group must move exactly that group's members (the amplifiers' own state
files), a move past a limit must be refused with the member named, a scene must be recalled with its
result shown, and every button must be large enough for a finger.
With --shots DIR it keeps a screenshot of the page."""
import hashlib
import os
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
if not chromium or not driver_path:
    print("chromium or chromium-driver is not installed: skipping")
    sys.exit(77)
if not os.environ.get("DISPLAY"):
    print("no display: skipping")
    sys.exit(0)

app, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shots = sys.argv[sys.argv.index("--shots") + 1] if "--shots" in sys.argv else None
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_checks import check, failures, phone, wait  # noqa: E402

home = tempfile.mkdtemp()
state = os.path.join(home, "state")
env = dict(os.environ, HOME=home, TESSARO_DEVICE="simulator", TESSARO_SIM_COUNT="8", TESSARO_SIM_STATE=state)
subprocess.run([tool, "system", "pull", "venue.kdr"], env=env, cwd=home, check=True, capture_output=True)
with open(os.path.join(home, "venue.kdr"), "a", newline="") as f:
    f.write("\r\n[group]\r\nname=Mains\r\ngain=+0.0\r\ndelay=+0.00\r\n"
            "member=SIM0001 A\r\nmember=SIM0001 B\r\nmember=SIM0002 A\r\nmember=SIM0002 B\r\n"
            "\r\n[scene]\r\nname=Show\r\nrecall=2 SIM0004\r\n")
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()


def held(k):
    try:
        with open(os.path.join(state, "SIM%04d.txt" % k)) as f:
            return f.read()
    except OSError:
        return ""


def current_gains(k):
    """The output gains of the amplifier's current settings (the first 40 lines; the slots follow)."""
    return [line.split()[-1] for line in held(k).splitlines()[:40] if "/xover/gain" in line]


rack = subprocess.Popen([app, "--rack", "--http-port", str(port), "venue.kdr"], env=env, cwd=home,
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
browser = None
try:
    check(wait(lambda: socket.create_connection(("127.0.0.1", port), 0.2), 20), "the rack page is served")
    browser = phone(webdriver, Service, chromium, driver_path)
    browser.get("http://127.0.0.1:%d/" % port)
    js = browser.execute_script
    check(wait(lambda: js("return rackPage.state.strips.length") == 8, 10), "eight strips on the page")
    check(len(browser.find_elements(By.CSS_SELECTOR, ".strip")) == 8, "eight strips drawn")
    check(js("return document.documentElement.scrollWidth") <= 390, "nothing wider than the phone")
    small = js("return [...document.querySelectorAll('button, input')].filter(b => b.getBoundingClientRect().height < 40).length")
    check(small == 0, "every button and field at least 40 px high (%d smaller)" % small)

    before = {k: hashlib.md5(held(k).encode()).hexdigest() for k in range(3, 9)}
    button = browser.find_element(By.ID, "group-Mains-gain-up")
    js("arguments[0].scrollIntoView({block: 'center'})", button)
    button.click()
    check(wait(lambda: current_gains(1) == ["+1.0", "+1.0"] and current_gains(2) == ["+1.0", "+1.0"], 6),
          "the group's +1 dB moved both channels of amplifiers 1 and 2 (%s, %s)" % (current_gains(1), current_gains(2)))
    time.sleep(0.5)
    check(all(hashlib.md5(held(k).encode()).hexdigest() == before[k] for k in range(3, 9)), "no other amplifier changed")
    check(wait(lambda: "Mains" in js("return document.getElementById('status').textContent") and
               "+1.0" in js("return document.getElementById('status').textContent"), 5), "the page says the group moved")
    check(wait(lambda: "gain +1.0 dB" in js("return document.querySelector('.group h2').textContent"), 5), "the group shows +1.0 dB")

    js("""const s = new WebSocket("ws://" + location.host + "/ws");
          s.onopen = () => s.send(JSON.stringify({t: "group", name: "Mains", gain: 12.5}));
          s.onmessage = (e) => { const m = JSON.parse(e.data); if (m.t === "result") window.refusal = m; };""")
    refusal = wait(lambda: js("return window.refusal"), 5)
    check(refusal and not refusal["ok"] and "SIM0001 A" in refusal["text"], "a move past +12 dB is refused naming the member (%s)" % refusal)
    check(current_gains(1) == ["+1.0", "+1.0"], "and nothing moved")

    scene = browser.find_element(By.ID, "scene-Show")
    js("arguments[0].scrollIntoView({block: 'center'})", scene)
    scene.click()
    check(wait(lambda: "1 of 1 recalled" in js("return document.getElementById('status').textContent"), 8), "the scene is recalled and reported")
    if shots:
        os.makedirs(shots, exist_ok=True)
        js("window.scrollTo(0, 0)")
        time.sleep(0.3)
        browser.save_screenshot(os.path.join(shots, "rack-phone.png"))
finally:
    if browser:
        browser.quit()
    rack.terminate()
    try:
        rack.wait(5)
    except subprocess.TimeoutExpired:
        rack.kill()
    shutil.rmtree(home, ignore_errors=True)

print("%d failed" % len(failures) if failures else "all checks passed")
sys.exit(1 if failures else 0)
