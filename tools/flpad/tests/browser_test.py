#!/usr/bin/python3
"""flpad's pages in headless Chromium: draw a line, a box and a circle with
the mouse and save them through the dialog, pick colours on the board, load
a GIF and a JPEG, edit a line of the extension settings and apply it to the
bag; and a request without the token, or naming another host, is refused.

Usage: browser_test.py FLPAD
One browser session runs every check; each check names itself on failure.
"""
import io
import os
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SCALE = 2  # the pages show the pad and the board at twice their size
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)


class Flpad:
    def __init__(self, program, home, bag):
        env = dict(os.environ, HOME=home, FERROLINK_ROOT=os.path.join(home, "root"))
        self.proc = subprocess.Popen([program, "--bag", bag], cwd=home, env=env,
                                     stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()
        assert self.url.startswith("http://127.0.0.1:"), self.url
        self.base, self.token = self.url.split("/?token=")

    def get(self, path, host=None):
        req = urllib.request.Request(self.base + path)
        if host:
            req.add_header("Host", host)
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.read()

    def picture(self, path):
        return Image.open(io.BytesIO(self.get(path + "?token=" + self.token))).convert("RGB")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def refused(pad, path, host=None):
    try:
        pad.get(path, host)
    except urllib.error.HTTPError as e:
        return e.code == 403
    return False


def near(img, x, y, color, reach=1):
    """Whether a pixel within `reach` of (x, y) has `color`: strokes are
    checked by where they pass, not by their exact rasterisation."""
    return any(img.getpixel((x + dx, y + dy)) == color
               for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1))


def main():
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="flpad-") as home:
        bag = os.path.join(home, "control.bag")
        with open(bag, "w") as f:
            f.write("FLBAG 1\nHeStartApp\tSTR\tMEMO\n")
        Image.new("RGB", (40, 30), (255, 0, 0)).save(os.path.join(home, "red.gif"))
        Image.new("RGB", (40, 30), (0, 0, 255)).save(os.path.join(home, "blue.jpg"), quality=95)
        Image.new("RGB", (40, 30), (0, 255, 0)).save(os.path.join(home, "Grüße.gif"))
        pad = Flpad(program, home, bag)
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                    "--window-size=1000,900"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            run_checks(pad, driver, home, bag)
        finally:
            driver.quit()
            pad.stop()
    print("flpad browser checks passed")


def settle(driver):
    """Waits until every action is answered and the pad shows the answer."""
    WebDriverWait(driver, 20).until(lambda d: d.execute_script(
        "const p = document.getElementById('pad');"
        " return document.body.dataset.pending === '0' && (p === null || p.complete);"))


def at(element, size, x, y):
    """The offset from the element's centre of pixel (x, y) of a picture of
    `size` pixels shown at SCALE."""
    w, h = size
    return SCALE * x + 1 - w * SCALE // 2, SCALE * y + 1 - h * SCALE // 2


def drag(driver, pad_img, start, end):
    sx, sy = at(pad_img, (160, 160), *start)
    ex, ey = at(pad_img, (160, 160), *end)
    ActionChains(driver).move_to_element_with_offset(pad_img, sx, sy).click_and_hold() \
        .move_by_offset((ex - sx) // 2, (ey - sy) // 2) \
        .move_to_element_with_offset(pad_img, ex, ey).release().perform()
    settle(driver)


def menu(driver, pad_img, item):
    ActionChains(driver).move_to_element_with_offset(pad_img, 0, 0).context_click().perform()
    settle(driver)
    driver.find_element(By.ID, item).click()
    settle(driver)
    assert driver.find_element(By.ID, "dialog").is_displayed(), "the dialog opens"


def run_checks(pad, driver, home, bag):
    # Requests without the token, with a wrong one, or naming another host.
    assert refused(pad, "/ink"), "no token"
    assert refused(pad, "/ink/state?token=" + "0" * 64), "wrong token"
    port = pad.base.rsplit(":", 1)[1]
    assert refused(pad, "/ink/state?token=" + pad.token, "evil.example:" + port), "other host"
    assert pad.get("/ink/state?token=" + pad.token).startswith(b"{")

    driver.get(pad.base + "/ink?token=" + pad.token)
    settle(driver)
    pad_img = driver.find_element(By.ID, "pad")

    # A line, a box and a circle.
    driver.find_element(By.ID, "tool1").click()
    drag(driver, pad_img, (10, 10), (50, 10))
    driver.find_element(By.ID, "tool4").click()
    drag(driver, pad_img, (20, 40), (60, 80))
    driver.find_element(By.ID, "tool5").click()
    drag(driver, pad_img, (90, 90), (150, 150))

    # Save As through the dialog, which starts in flpad's working folder.
    menu(driver, pad_img, "menusave")
    name = driver.find_element(By.ID, "dlgname")
    name.send_keys("drawing")
    settle(driver)
    driver.find_element(By.ID, "dlgok").click()
    settle(driver)
    saved_path = os.path.join(home, "drawing.bmp")
    assert os.path.exists(saved_path), "Save As wrote drawing.bmp"
    saved = Image.open(saved_path).convert("RGB")
    shown = pad.picture("/ink/pad.png")
    assert saved.size == (160, 160), saved.size
    assert list(saved.getdata()) == list(shown.getdata()), "the saved BMP is the pad"
    checks = {
        "line start": near(saved, 10, 10, BLACK), "line end": near(saved, 50, 10, BLACK),
        "line middle": near(saved, 30, 10, BLACK), "above the line": saved.getpixel((30, 14)) == WHITE,
        "box left": near(saved, 20, 60, BLACK), "box right": near(saved, 60, 60, BLACK),
        "box top": near(saved, 40, 40, BLACK), "box bottom": near(saved, 40, 80, BLACK),
        "box inside": saved.getpixel((40, 60)) == WHITE,
        "circle left": near(saved, 90, 120, BLACK), "circle right": near(saved, 150, 120, BLACK),
        "circle top": near(saved, 120, 90, BLACK), "circle bottom": near(saved, 120, 150, BLACK),
        "circle centre": saved.getpixel((120, 120)) == WHITE,
        "circle corner": saved.getpixel((95, 95)) == WHITE,
    }
    bad = [k for k, ok in checks.items() if not ok]
    assert not bad, "strokes: " + ", ".join(bad)

    # Colours from the board: left button the drawing colour, right the
    # erasing colour, each the board's pixel under the pointer.
    driver.find_element(By.ID, "colorbutton").click()
    settle(driver)
    board = driver.find_element(By.ID, "board")
    assert board.is_displayed(), "the colour board shows"
    board_png = pad.picture("/ink/board.png")
    for button, attr, swatch in ((1, "drawColor", 5), (2, "eraseColor", 40)):
        bx, by = (swatch % 18) * 8 + 3, (swatch // 18) * 8 + 3
        want = board_png.getpixel((bx, by))
        assert want != WHITE, "swatch %d has a colour" % swatch
        ox, oy = at(board, board_png.size, bx, by)
        chain = ActionChains(driver).move_to_element_with_offset(board, ox, oy)
        if button == 1:
            chain.click_and_hold().move_by_offset(1, 0).release()
        else:
            chain.context_click()
        chain.perform()
        settle(driver)
        got = driver.execute_script("return document.body.dataset.%s" % attr)
        assert got == "#%02x%02x%02x" % want, (attr, got, want)

    # Loading a GIF and a JPEG, and a file whose name is not ASCII; all are
    # smaller than the pad.
    for file, color in (("red.gif", (255, 0, 0)), ("blue.jpg", (0, 0, 255)),
                        ("Grüße.gif", (0, 255, 0))):
        menu(driver, pad_img, "menuload")
        item = driver.find_element(By.CSS_SELECTOR, "#dlgfiles li[data-name='%s']" % file)
        assert item.text == file, (item.text, file)
        item.click()
        settle(driver)
        assert driver.find_element(By.ID, "dlgok").is_enabled(), file
        driver.find_element(By.ID, "dlgok").click()
        settle(driver)
        shown = pad.picture("/ink/pad.png")
        assert near(shown, 5, 5, color, 0), (file, shown.getpixel((5, 5)))

    # The property page: edit line 3, apply, and the bag holds it.
    driver.get(pad.base + "/props?token=" + pad.token)
    settle(driver)
    box = driver.find_element(By.ID, "box2")
    box.clear()
    box.send_keys("Hello")
    settle(driver)
    # A line typed in a language other than English, one key at a time.
    box = driver.find_element(By.ID, "box3")
    box.clear()
    for key in "Grüße":
        box.send_keys(key)
        settle(driver)
    assert box.get_attribute("value").startswith("Grüße"), box.get_attribute("value")
    driver.find_element(By.ID, "apply").click()
    settle(driver)
    with open(bag, encoding="utf-8") as f:
        lines = dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
    assert lines.get("HeINFO_3_line", "").startswith("STR\tHello"), lines.get("HeINFO_3_line")
    assert lines.get("HeINFO_4_line", "").startswith("STR\tGrüße "), lines.get("HeINFO_4_line")
    assert lines.get("HeStartApp") == "STR\tMEMO", "the other keys stay"


if __name__ == "__main__":
    main()
