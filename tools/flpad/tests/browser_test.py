#!/usr/bin/python3
"""flpad's pages in headless Chromium, as a person uses them, with the
product installed into a fresh root (the ink control is made by name from
the installed Kestramil.dll):
- draw a line, a box and a circle and save them through the dialog; pick
  colours on the board; load a GIF, a JPEG and a file with a non-ASCII
  name; a file that is no picture is said so; Clear empties the pad;
- Save As over an existing picture asks first: Cancel keeps the file and
  the dialog, OK replaces it; a name the dialog refuses is shown refused;
  Enter presses the dialog's Ok and Escape its Cancel;
- a reload with the popup menu open shows the menu where it was opened;
- strokes land where they are drawn at 80 x 160 and 160 x 10 pixels;
- all that while another process holds slow connections open;
- edit lines of the extension settings, one in German, and apply them;
- type fast on the settings page while flpad's answers come late (the
  browser's network conditions add latency): every key typed stays, a box
  left for the next is not rewritten by older answers, and Apply saves the
  texts whole, every other line of the bag as it was;
- a Kestramil control's bag is refused by flpad --bag, and kept as it was;
- a page that cannot work says why: no --bag, no installed control;
- a request without the token, or naming another host, is refused.

Usage: browser_test.py FLPAD FLINSTALL FERROHOST
One browser session runs every check; each check names itself on failure.
"""
import io
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

SCALE = 2  # the pages show the pad and the board at twice their size
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)

# A neighbour's process: holds `count` connections to flpad, each sending a
# line of a request head every half second and never finishing it, and opens
# a new one for each that flpad closes. It prints "open" once they are all
# open, then "closed N" each time flpad has closed one, and stops when its
# standard input closes.
SLOW_CLIENT = r"""
import select, socket, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
def connect():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /ink/state HTTP/1.1\r\n")
    s.setblocking(False)
    return s
socks = [connect() for _ in range(count)]
print("open", flush=True)
closed = 0
while not select.select([sys.stdin], [], [], 0.5)[0]:
    for i, s in enumerate(socks):
        try:
            s.recv(4096)  # an answer or the end: flpad is done with it
            gone = True
        except BlockingIOError:
            gone = False
        except OSError:
            gone = True
        if not gone:
            try:
                s.send(b"X-Slow: 1\r\n")
                continue
            except OSError:
                pass
        s.close()
        closed += 1
        socks[i] = connect()
        print("closed", closed, flush=True)
"""


class Flpad:
    def __init__(self, program, home, root, args=()):
        env = dict(os.environ, HOME=home, FERROLINK_ROOT=root)
        self.proc = subprocess.Popen([program] + list(args), cwd=home, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.url = self.proc.stdout.readline().strip()
        assert self.url.startswith("http://127.0.0.1:"), self.url
        self.base, self.token = self.url.split("/?token=")
        self.port = int(self.base.rsplit(":", 1)[1])

    def get(self, path, host=None):
        req = urllib.request.Request(self.base + path)
        if host:
            req.add_header("Host", host)
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.read()

    def picture(self, path):
        return Image.open(io.BytesIO(self.get(path + "?token=" + self.token))).convert("RGB")

    def page(self, driver, path):
        driver.get(self.base + path + "?token=" + self.token)
        settle(driver)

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
               for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)
               if 0 <= x + dx < img.size[0] and 0 <= y + dy < img.size[1])


def main():
    program = os.path.abspath(sys.argv[1])
    flinstall = os.path.abspath(sys.argv[2])
    ferrohost = os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="flpad-") as home:
        root = os.path.join(home, "root")
        subprocess.run([flinstall, "--root", root], check=True, stdout=subprocess.DEVNULL)
        bag = os.path.join(home, "control.bag")
        with open(bag, "w") as f:
            f.write("FLBAG 1\nHeStartApp\tSTR\tMEMO\n")
        Image.new("RGB", (40, 30), (255, 0, 0)).save(os.path.join(home, "red.gif"))
        Image.new("RGB", (40, 30), (0, 0, 255)).save(os.path.join(home, "blue.jpg"), quality=95)
        Image.new("RGB", (40, 30), (0, 255, 0)).save(os.path.join(home, "Grüße.gif"))
        with open(os.path.join(home, "notes.gif"), "w") as f:
            f.write("these are notes, not a picture\n")
        os.mkdir(os.path.join(home, "sub"))
        pad = Flpad(program, home, root, ["--bag", bag])
        bare = Flpad(program, home, root)
        uninstalled = Flpad(program, home, os.path.join(home, "empty-root"))
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                    "--window-size=1000,900"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            run_checks(pad, driver, home, bag)
            unavailable_pages(bare, uninstalled, driver)
            slow_answers(program, ferrohost, home, root, driver)
        finally:
            driver.quit()
            for p in (pad, bare, uninstalled):
                p.stop()
    print("flpad browser checks passed")


def settle(driver):
    """Waits until every action is answered and the pad shows the answer."""
    WebDriverWait(driver, 20).until(lambda d: d.execute_script(
        "const p = document.getElementById('pad');"
        " return document.body.dataset.pending === '0' && (p === null || p.complete);"))


def pad_size(driver):
    return tuple(int(driver.find_element(By.ID, i).get_attribute("value"))
                 for i in ("imgsize0", "imgsize1"))


def at(size, x, y):
    """The offset from the centre of a picture of `size` pixels shown at
    SCALE to the middle of its pixel (x, y)."""
    w, h = size
    return SCALE * x + 1 - w * SCALE // 2, SCALE * y + 1 - h * SCALE // 2


def drag(driver, pad_img, start, end):
    size = pad_size(driver)
    sx, sy = at(size, *start)
    ex, ey = at(size, *end)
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


def click(driver, element_id):
    driver.find_element(By.ID, element_id).click()
    settle(driver)


def type_name(driver, text):
    name = driver.find_element(By.ID, "dlgname")
    name.clear()
    name.send_keys(text)
    settle(driver)


def dialog_open(driver):
    return driver.find_element(By.ID, "dialog").is_displayed()


def messages(driver):
    return driver.find_element(By.ID, "messages").text


def save_as(driver, pad_img, name):
    menu(driver, pad_img, "menusave")
    type_name(driver, name)
    click(driver, "dlgok")


def run_checks(pad, driver, home, bag):
    # Requests without the token, with a wrong one, or naming another host.
    assert refused(pad, "/ink"), "no token"
    assert refused(pad, "/ink/state?token=" + "0" * 64), "wrong token"
    assert refused(pad, "/ink/state?token=" + pad.token, "evil.example:%d" % pad.port), "other host"
    assert pad.get("/ink/state?token=" + pad.token).startswith(b"{")

    # A neighbour holds slow connections open the whole time the pad is used.
    slow = subprocess.Popen([sys.executable, "-c", SLOW_CLIENT, str(pad.port), "8"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert slow.stdout.readline().strip() == "open"
        use_the_pad(pad, driver, home)
        # flpad ends a head that does not come in time.
        assert slow.stdout.readline().startswith("closed"), "flpad closes slow connections"
    finally:
        slow.stdin.close()
        slow.wait(timeout=10)

    edit_settings(pad, driver, bag)


def use_the_pad(pad, driver, home):
    pad.page(driver, "/ink")
    pad_img = driver.find_element(By.ID, "pad")
    body = driver.find_element(By.TAG_NAME, "body").text
    assert "right button on the pad opens its menu" in body, "the menu is explained"

    # A reload with the popup menu open shows it where it was opened, and
    # Escape closes it.
    ActionChains(driver).move_to_element_with_offset(pad_img, 10, 10).context_click().perform()
    settle(driver)
    opened = driver.find_element(By.ID, "menu").rect
    driver.refresh()
    settle(driver)
    pad_img = driver.find_element(By.ID, "pad")
    menu_box = driver.find_element(By.ID, "menu")
    assert menu_box.is_displayed(), "the menu is still open after the reload"
    assert (menu_box.rect["x"], menu_box.rect["y"]) == (opened["x"], opened["y"]), \
        (menu_box.rect, opened)
    assert menu_box.rect["x"] > pad_img.rect["x"] and menu_box.rect["y"] > pad_img.rect["y"], \
        (menu_box.rect, pad_img.rect)
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
    settle(driver)
    assert not menu_box.is_displayed(), "Escape closes the menu"

    # In a small window the menu opened at the pad's far corner stays inside
    # the view.
    size = driver.get_window_size()
    driver.set_window_size(360, 300)
    try:
        settle(driver)
        # The point of the pad nearest the view's bottom right corner, as an
        # offset from the centre of the pad's part in view (where a pointer
        # action's element origin lies).
        dx, dy = driver.execute_script(
            "const p = arguments[0]; p.scrollIntoView({block: 'end', inline: 'end'});"
            " const r = p.getBoundingClientRect(), v = document.documentElement;"
            " const left = Math.max(r.left, 0), top = Math.max(r.top, 0);"
            " const right = Math.min(r.right, v.clientWidth), bottom = Math.min(r.bottom, v.clientHeight);"
            " return [Math.floor(right - 4 - (left + right) / 2), Math.floor(bottom - 4 - (top + bottom) / 2)];",
            pad_img)
        ActionChains(driver).move_to_element_with_offset(pad_img, dx, dy).context_click().perform()
        settle(driver)
        inside = driver.execute_script(
            "const r = document.getElementById('menu').getBoundingClientRect();"
            " const v = document.documentElement;"
            " return [r.left >= 0, r.top >= 0, r.right <= v.clientWidth, r.bottom <= v.clientHeight,"
            " r.left, r.top, r.right, r.bottom, v.clientWidth, v.clientHeight];")
        assert all(inside[:4]), ("the menu lies inside the view", inside)
        driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
        settle(driver)
    finally:
        driver.set_window_size(size["width"], size["height"])
        settle(driver)

    # A line, a box and a circle.
    click(driver, "tool1")
    drag(driver, pad_img, (10, 10), (50, 10))
    click(driver, "tool4")
    drag(driver, pad_img, (20, 40), (60, 80))
    click(driver, "tool5")
    drag(driver, pad_img, (90, 90), (150, 150))

    # Save As through the dialog, which starts in the control library's
    # folder (<root>/system): two folders up is the home folder.
    menu(driver, pad_img, "menusave")
    for _ in range(2):
        up = driver.find_element(By.CSS_SELECTOR, "#dlgfolders li[data-name='..']")
        ActionChains(driver).double_click(up).perform()
        settle(driver)
    assert driver.find_element(By.ID, "dlgdir").text.endswith(home), \
        driver.find_element(By.ID, "dlgdir").text
    # Enter in the name box presses Ok.
    type_name(driver, "drawing")
    driver.find_element(By.ID, "dlgname").send_keys(Keys.ENTER)
    settle(driver)
    saved_path = os.path.join(home, "drawing.bmp")
    assert os.path.exists(saved_path), "Save As wrote drawing.bmp"
    assert not dialog_open(driver), "the dialog closed"
    assert "Saved " + saved_path in messages(driver), messages(driver)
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

    # Save As over it asks first. Cancel: the dialog stays open and the file
    # as it was; OK: the file is replaced.
    click(driver, "tool1")
    drag(driver, pad_img, (10, 150), (150, 150))
    with open(saved_path, "rb") as f:
        before = f.read()
    for answer in ("questioncancel", "questionok"):
        if answer == "questioncancel":
            save_as(driver, pad_img, "drawing")
        else:
            click(driver, "dlgok")
        question = driver.find_element(By.ID, "question")
        assert question.is_displayed(), "the overwrite question shows"
        assert driver.find_element(By.ID, "questiontext").text == "OverWrite drawing.bmp"
        assert not driver.find_element(By.ID, "dlgok").is_enabled(), "the dialog waits"
        with open(saved_path, "rb") as f:
            assert f.read() == before, "nothing is written before the answer"
        if answer == "questionok":
            # Enter answers the question with OK.
            driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ENTER)
            settle(driver)
        else:
            click(driver, answer)
        assert not question.is_displayed(), answer
    assert not dialog_open(driver), "OK closes the dialog"
    replaced = Image.open(saved_path).convert("RGB")
    assert near(replaced, 80, 150, BLACK), "the file holds the new drawing"

    # Names the dialog refuses: it stays open and says why.
    menu(driver, pad_img, "menusave")
    for name in ("/elsewhere/x.bmp", "sub/x.bmp", ".."):
        type_name(driver, name)
        click(driver, "dlgok")
        assert dialog_open(driver), name
        why = driver.find_element(By.ID, "dlgwhy").text
        assert "is not a file name" in why, (name, why)
    assert not os.path.exists(os.path.join(home, "sub", "x.bmp"))
    # Escape cancels the dialog.
    driver.find_element(By.ID, "dlgname").send_keys(Keys.ESCAPE)
    settle(driver)
    assert not dialog_open(driver), "Escape cancels the dialog"

    # Clear empties the pad.
    click(driver, "clear")
    assert set(pad.picture("/ink/pad.png").getdata()) == {WHITE}, "Clear"

    # Strokes land where they are drawn at every size of the pad.
    for (w, h), strokes, marks in (
            ((80, 160), [((10, 80), (70, 80)), ((40, 10), (40, 150))],
             [(40, 80), (20, 80), (60, 80), (40, 20), (40, 140)]),
            ((160, 10), [((10, 5), (150, 5))], [(20, 5), (80, 5), (140, 5)])):
        for i, value in enumerate((w, h)):
            field = driver.find_element(By.ID, "imgsize%d" % i)
            field.clear()
            field.send_keys(str(value))
            settle(driver)
        click(driver, "apply")
        assert pad_size(driver) == (w, h), pad_size(driver)
        assert pad_img.size == {"width": w * SCALE + 2, "height": h * SCALE + 2}, pad_img.size
        click(driver, "clear")
        for start, end in strokes:
            drag(driver, pad_img, start, end)
        save_as(driver, pad_img, "size-%dx%d" % (w, h))
        picture = Image.open(os.path.join(home, "size-%dx%d.bmp" % (w, h))).convert("RGB")
        assert picture.size == (w, h), picture.size
        missed = [m for m in marks if not near(picture, m[0], m[1], BLACK, 0)]
        assert not missed, "%dx%d strokes missed %s" % (w, h, missed)
        assert picture.getpixel((w - 3, 1 if h > 10 else h - 1)) == WHITE, "%dx%d" % (w, h)

    # Colours from the board: left button the drawing colour, right the
    # erasing colour, each the board's pixel under the pointer.
    click(driver, "colorbutton")
    board = driver.find_element(By.ID, "board")
    assert board.is_displayed(), "the colour board shows"
    board_png = pad.picture("/ink/board.png")
    for button, attr, swatch in ((1, "drawColor", 5), (2, "eraseColor", 40)):
        bx, by = (swatch % 18) * 8 + 3, (swatch // 18) * 8 + 3
        want = board_png.getpixel((bx, by))
        assert want != WHITE, "swatch %d has a colour" % swatch
        ox, oy = at(board_png.size, bx, by)
        chain = ActionChains(driver).move_to_element_with_offset(board, ox, oy)
        if button == 1:
            chain.click_and_hold().move_by_offset(1, 0).release()
        else:
            chain.context_click()
        chain.perform()
        settle(driver)
        got = driver.execute_script("return document.body.dataset.%s" % attr)
        assert got == "#%02x%02x%02x" % want, (attr, got, want)

    # Loading a GIF, a JPEG and a file whose name is not ASCII (all smaller
    # than the pad, back at 160 x 160).
    for i in (0, 1):
        field = driver.find_element(By.ID, "imgsize%d" % i)
        field.clear()
        field.send_keys("160")
        settle(driver)
    click(driver, "apply")
    for file, color in (("red.gif", (255, 0, 0)), ("blue.jpg", (0, 0, 255)),
                        ("Grüße.gif", (0, 255, 0))):
        menu(driver, pad_img, "menuload")
        item = driver.find_element(By.CSS_SELECTOR, "#dlgfiles li[data-name='%s']" % file)
        assert item.text == file, (item.text, file)
        item.click()
        settle(driver)
        assert driver.find_element(By.ID, "dlgok").is_enabled(), file
        click(driver, "dlgok")
        shown = pad.picture("/ink/pad.png")
        assert near(shown, 5, 5, color, 0), (file, shown.getpixel((5, 5)))

    # A file that is no picture: the page says so and the pad stays.
    menu(driver, pad_img, "menuload")
    driver.find_element(By.CSS_SELECTOR, "#dlgfiles li[data-name='notes.gif']").click()
    settle(driver)
    click(driver, "dlgok")
    assert "The picture cannot be loaded: " + os.path.join(home, "notes.gif") in messages(driver), \
        messages(driver)
    assert near(pad.picture("/ink/pad.png"), 5, 5, (0, 255, 0), 0), "the pad stays"


def edit_settings(pad, driver, bag):
    # The property page: edit line 3, and line 4 in German one key at a time;
    # apply, and the bag holds both.
    pad.page(driver, "/props")
    box = driver.find_element(By.ID, "box2")
    box.clear()
    box.send_keys("Hello")
    settle(driver)
    box = driver.find_element(By.ID, "box3")
    box.clear()
    for key in "Grüße":
        box.send_keys(key)
        settle(driver)
    assert box.get_attribute("value").startswith("Grüße"), box.get_attribute("value")
    click(driver, "apply")
    with open(bag, encoding="utf-8") as f:
        lines = dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)
    assert lines.get("HeINFO_3_line", "").startswith("STR\tHello"), lines.get("HeINFO_3_line")
    assert lines.get("HeINFO_4_line", "").startswith("STR\tGrüße "), lines.get("HeINFO_4_line")
    assert lines.get("HeStartApp") == "STR\tMEMO", "the other keys stay"


def saved_bag(ferrohost, home, root, name, script):
    """A control's bag as ferrohost saves it in the root."""
    env = dict(os.environ, HOME=home, FERROLINK_ROOT=root)
    subprocess.run([ferrohost, "--timeout", "0"] + [a for line in script for a in ("-e", line)] +
                   ["-e", "at-start save " + name], cwd=home, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(home, name)


def bag_lines(path):
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("\t", 1) for line in f if "\t" in line)


def type_fast(driver, field, text):
    """Types one key at a time, about 17 keys a second, not waiting for
    flpad's answers."""
    for key in text:
        field.send_keys(key)
        time.sleep(1 / 17)


def slow_answers(program, ferrohost, home, root, driver):
    # A Kestramil control's bag: flpad says why it cannot show the page and
    # what to open instead, and leaves the bag as it was.
    kestramil = saved_bag(ferrohost, home, root, "host.bag", [])
    with open(kestramil, "rb") as f:
        before = f.read()
    env = dict(os.environ, HOME=home, FERROLINK_ROOT=root)
    refused = subprocess.run([program, "--bag", kestramil], cwd=home, env=env, capture_output=True,
                             text=True, timeout=60)
    assert refused.returncode == 1, (refused.returncode, refused.stdout, refused.stderr)
    assert "Kestramil" in refused.stderr and "build=veltrane" in refused.stderr, refused.stderr
    with open(kestramil, "rb") as f:
        assert f.read() == before, "the Kestramil bag is kept as it was"

    # A Veltrane control's bag, typed into fast while every answer of flpad
    # comes 100 or 250 ms late.
    bag = saved_bag(ferrohost, home, root, "settings.bag", ["control v build=veltrane"])
    stored = bag_lines(bag)
    pad = Flpad(program, home, root, ["--bag", bag])
    typed = {}
    try:
        pad.page(driver, "/props")
        for latency, box, text in ((100, 0, "Hello from Koeln"), (250, 1, "Hello from Köln, typed fast")):
            driver.set_network_conditions(offline=False, latency=latency,
                                          download_throughput=10 * 1024 * 1024,
                                          upload_throughput=10 * 1024 * 1024)
            field = driver.find_element(By.ID, "box%d" % box)
            field.clear()
            settle(driver)
            type_fast(driver, field, text)
            settle(driver)
            assert field.get_attribute("value") == text, (latency, field.get_attribute("value"))
            typed["HeINFO_%d_line" % (box + 1)] = text
        # A box left for the next while its answers are still on their way:
        # the older answers never show in it.
        driver.set_network_conditions(offline=False, latency=150,
                                      download_throughput=10 * 1024 * 1024,
                                      upload_throughput=10 * 1024 * 1024)
        first, second = (driver.find_element(By.ID, "box%d" % i) for i in (2, 3))
        first.clear()
        second.clear()
        settle(driver)
        type_fast(driver, first, "Ein Gruß")
        first.send_keys(Keys.TAB)
        driver.execute_script(
            "window.seen = []; const b = document.getElementById('box2');"
            " window.sampler = setInterval(() => window.seen.push(b.value), 5);")
        type_fast(driver, second, "aus Köln")
        settle(driver)
        seen = driver.execute_script("clearInterval(window.sampler); return window.seen;")
        assert seen and all(v == "Ein Gruß" for v in seen), sorted(set(seen))
        assert second.get_attribute("value") == "aus Köln", second.get_attribute("value")
        typed["HeINFO_3_line"] = "Ein Gruß"
        typed["HeINFO_4_line"] = "aus Köln"
        click(driver, "apply")
    finally:
        driver.delete_network_conditions()
        pad.stop()
    widths = {"HeINFO_1_line": 29, "HeINFO_2_line": 29, "HeINFO_3_line": 19, "HeINFO_4_line": 19}
    saved = bag_lines(bag)
    for key, text in typed.items():
        assert saved.get(key) == "STR\t" + text.ljust(widths[key]), (key, saved.get(key))
    assert set(saved) == set(stored), ("Apply adds or drops no key", set(saved) ^ set(stored))
    changed = sorted(k for k in stored if stored[k] != saved[k])
    assert changed == sorted(typed), changed


def unavailable_pages(bare, uninstalled, driver):
    # Without --bag the settings page says how to start flpad for it; the
    # ink pad works.
    bare.page(driver, "/props")
    why = driver.find_element(By.ID, "unavailable").text
    assert "--bag FILE" in why, why
    bare.page(driver, "/ink")
    assert driver.find_element(By.ID, "pad").is_displayed()
    # In a root where the product is not installed the pad says why.
    uninstalled.page(driver, "/ink")
    why = driver.find_element(By.ID, "unavailable").text
    assert "Kestramil.Skribbel" in why and "flinstall" in why, why


if __name__ == "__main__":
    main()
