"""Shared by the browser tests: the checks they print and count, waiting for a condition, and a phone."""
import tempfile
import time

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def wait(condition, seconds=5.0):
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = condition()
            if value:
                return value
        except Exception:
            pass
        time.sleep(0.05)
    return None


def phone(webdriver, service, chromium, driver_path):
    """Headless Chromium as a phone: 390x844 CSS pixels at 3x, with touch."""
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                     "--disable-extensions", "--hide-scrollbars", "--user-data-dir=" + tempfile.mkdtemp(), "--window-size=600,1000"):
        options.add_argument(argument)
    browser = webdriver.Chrome(service=service(driver_path), options=options)
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
    browser.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    return browser
