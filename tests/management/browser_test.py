#!/usr/bin/python3
"""The management platform in a real browser (headless Chromium) against a real voucher-server
on free loopback ports, and the real terminal (offscreen) redeeming a voucher issued there.

    browser_test.py VOUCHER_SERVER TERMINAL_REDEEM SCREENSHOT_DIR
"""

import csv
import io
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SERVER, REDEEM, SHOTS = sys.argv[1:4]
TERMINAL_ID = "001A2B3D4E5F"  # what the terminal harness's interface reports
TITLE = "<script>alert(1)</script>午餐券"
WAIT = 60  # seconds; generous for a loaded machine


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=WAIT, check=True).stdout


def left(page):
    """True once `page` is no longer the browser's document. While a busy browser replaces
    it, the driver may answer that its node no longer belongs to the document instead of
    calling it stale: both say the page is gone."""
    def gone(_driver):
        try:
            page.is_enabled()
            return False
        except StaleElementReferenceException:
            return True
        except WebDriverException as error:
            if "does not belong to the document" in str(error):
                return True
            raise
    return gone


def password_in(text):
    return re.search(r"password: (\S+)", text).group(1)


class Platform(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.db = os.path.join(cls.dir.name, "shop.db")
        cls.root_password = password_in(
            run(SERVER, "add-operator", "--db", cls.db, "--login", "root", "--administrator"))
        cls.server = subprocess.Popen(
            [SERVER, "--db", cls.db, "--listen", "127.0.0.1:0", "--admin-listen", "127.0.0.1:0",
             "--quiet"], stdout=subprocess.PIPE, text=True)
        service = platform = None
        deadline = time.time() + WAIT
        while (service is None or platform is None) and time.time() < deadline:
            line = cls.server.stdout.readline()
            if not line:
                break
            if m := re.match(r"listening on (http://127\.0\.0\.1:\d+)", line):
                service = m.group(1)
            if m := re.match(r"management platform on (http://127\.0\.0\.1:\d+)", line):
                platform = m.group(1)
                cls.banner = line
        assert service and platform, "the server did not come up"
        cls.service, cls.base = service, platform

        options = webdriver.ChromeOptions()
        options.add_argument("--headless=new")
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        for flag in ("--disable-dev-shm-usage", "--disable-background-networking",
                     "--disable-component-update", "--disable-default-apps", "--disable-sync",
                     "--no-first-run", "--disable-extensions", "--lang=zh-CN",
                     "--window-size=1280,900"):
            options.add_argument(flag)
        # A loaded machine may fail a browser's start now and then: one more try.
        for attempt in (1, 2):
            try:
                cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"),
                                               options=options)
                break
            except Exception as error:  # pylint: disable=broad-except
                print(f"chromium did not start (attempt {attempt}): {error}", file=sys.stderr)
                if attempt == 2:
                    raise
        cls.browser.set_page_load_timeout(WAIT)
        os.makedirs(SHOTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.terminate()
        cls.server.wait(timeout=WAIT)
        cls.dir.cleanup()

    # --- helpers -------------------------------------------------------------------------
    def open(self, path):
        self.browser.get(self.base + path)

    def shot(self, name):
        """Keeps the page at a desktop width and at a phone width."""
        for label, width, height in (("desktop", 1280, 900), ("phone", 360, 800)):
            self.browser.set_window_size(width, height)
            # The whole page, not only what a first screen shows.
            whole = self.browser.execute_script("return document.documentElement.scrollHeight")
            self.browser.set_window_size(width, max(height, min(whole + 140, 5000)))
            self.browser.save_screenshot(os.path.join(SHOTS, f"{name}-{label}.png"))
        self.browser.set_window_size(1280, 900)

    def fill(self, **fields):
        for name, value in fields.items():
            element = self.browser.find_element(By.NAME, name)
            element.clear()
            element.send_keys(value)

    def click(self, element):
        """Clicks and waits for the page the click leads to."""
        page = self.browser.find_element(By.TAG_NAME, "html")
        element.click()
        WebDriverWait(self.browser, WAIT).until(left(page))

    def submit(self, button_id=None):
        if button_id:
            self.click(self.browser.find_element(By.ID, button_id))
        else:
            self.click(self.browser.find_element(By.CSS_SELECTOR, "main form button[type=submit]"))

    def text(self):
        return self.browser.find_element(By.TAG_NAME, "body").text

    def login(self, login, password):
        self.open("/login")
        self.fill(login=login, password=password)
        self.submit("login-button")
        self.assertIn("终端设置管理", self.text())

    def logout(self):
        self.click(self.browser.find_element(By.CSS_SELECTOR, "nav form button"))
        self.assertIn("/login", self.browser.current_url)

    def fetch(self, path, data=None):
        """A request with the browser's session cookie (a download the page links to)."""
        cookie = "; ".join(f"{c['name']}={c['value']}" for c in self.browser.get_cookies())
        request = urllib.request.Request(self.base + path, data=data, headers={
            "Cookie": cookie, "Content-Type": "application/x-www-form-urlencoded"})
        try:
            with urllib.request.urlopen(request, timeout=WAIT) as answer:
                return answer.status, answer.headers, answer.read()
        except urllib.error.HTTPError as refused:
            return refused.code, refused.headers, refused.read()

    def redeem(self, password, voucher):
        return subprocess.run([REDEEM, self.service, password, voucher], capture_output=True,
                              text=True, timeout=3 * WAIT)

    def run(self, result=None):
        """On a failure, shows where the browser was and what it showed."""
        outcome = super().run(result)
        if result is not None and (result.failures or result.errors):
            try:
                print("browser at", self.browser.current_url, file=sys.stderr)
                print(self.text()[:3000], file=sys.stderr)
                self.browser.save_screenshot(os.path.join(SHOTS, "failure.png"))
            except Exception as error:  # pylint: disable=broad-except
                print("no page to show:", error, file=sys.stderr)
        return outcome

    # --- the story -----------------------------------------------------------------------
    def test_a_shop_runs_its_day_in_the_browser(self):
        self.assertIn("plain HTTP", self.banner)
        self.open("/login")
        self.shot("01-login")
        self.login("root", self.root_password)
        self.shot("02-home")

        # The administrator adds one operator for each of two shops.
        shop_passwords = {}
        for login, shop in (("shop1", "一号店"), ("shop2", "二号店")):
            self.open("/operators")
            self.fill(login=login, merchant=shop)
            self.submit()
            shop_passwords[login] = self.browser.find_element(By.ID, "operator-password").text
        self.shot("03-operator-password")
        self.open("/operators")
        self.shot("04-operators")
        self.logout()

        # 终端增加: the number as copied from a label; the password is shown once.
        self.login("shop1", shop_passwords["shop1"])
        self.open("/terminals/add")
        self.shot("05-terminal-add")
        self.fill(device_id="00:1a:2b:3d:4e:5f", name="收银台一号", tel="400-800-0000")
        self.submit("bind-button")
        terminal_password = self.browser.find_element(By.ID, "terminal-password").text
        self.assertEqual(len(terminal_password), 10)
        self.shot("06-terminal-password")
        self.open("/terminals")
        self.assertIn(TERMINAL_ID, self.text())
        self.assertNotIn(terminal_password, self.text())
        self.shot("07-terminals")

        # 凭证管理: a batch of two whose title holds a script tag.
        self.open("/vouchers/issue")
        self.fill(title=TITLE, uses="3", remark="<b>不是粗体</b>", count="2", expires="2099-12-31")
        self.shot("08-voucher-issue")
        self.submit("issue-button")
        numbers = [e.text for e in self.browser.find_elements(By.CSS_SELECTOR, ".ticket .no a")]
        self.assertEqual(len(numbers), 2)
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, ".ticket svg")), 2)
        self.assertIn(TITLE, self.text())  # shown as text, not run
        self.assertEqual(self.browser.execute_script("return document.scripts.length"), 0)
        self.shot("09-batch")
        self.click(self.browser.find_element(By.LINK_TEXT, "打印二维码"))
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, ".ticket svg")), 2)
        self.shot("10-qr-sheet")
        redeemed, to_void = numbers

        # The real terminal logs in with the password from the page and redeems one use.
        outcome = self.redeem(terminal_password, redeemed)
        self.assertEqual(outcome.returncode, 0, outcome.stdout + outcome.stderr)
        self.assertIn("提交成功", outcome.stdout)

        # 消费记录 and its CSV show the consumption.
        self.open("/consumptions")
        table = self.browser.find_element(By.ID, "consumptions").text
        self.assertIn(redeemed, table)
        self.assertIn(TITLE, table)
        self.assertIn("共 1 笔", self.text())
        self.shot("11-consumptions")
        href = self.browser.find_element(By.ID, "csv-link").get_attribute("href")
        status, headers, body = self.fetch(href[len(self.base):])
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"\xef\xbb\xbf"))
        rows = list(csv.reader(io.StringIO(body.decode("utf-8-sig"))))
        self.assertEqual(rows[0][:5], ["时间", "终端号", "终端名称", "凭证号", "标题"])
        self.assertEqual(rows[1][1:6], [TERMINAL_ID, "收银台一号", redeemed, TITLE, "1"])
        self.assertIn("attachment", headers["Content-Disposition"])
        # A title past the HTTP layer's body limit is refused with a page that says why.
        status, headers, body = self.fetch("/vouchers/issue", b"title=" + b"x" * 100000)
        self.assertEqual(status, 413)
        self.assertIn("提交的内容过大", body.decode("utf-8"))
        self.assertEqual(headers["X-Frame-Options"], "DENY")
        self.open("/report?split=title")
        self.assertIn(TITLE, self.browser.find_element(By.ID, "report").text)
        # The chart is drawn by the server: an image with its title, and the table beside it.
        chart = self.browser.find_element(By.CSS_SELECTOR, "svg.chart")
        self.assertEqual(chart.get_attribute("role"), "img")
        self.assertIn("消费次数", self.browser.find_element(By.ID, "chart-title")
                      .get_attribute("textContent"))
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "svg.chart rect.bar")), 1)
        self.assertTrue(self.browser.find_elements(By.CSS_SELECTOR, "#chart-table tr"))
        self.shot("12-report")
        self.open("/report?period=month&group=week")
        self.shot("12b-report-weeks")
        self.open("/")
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "svg.chart rect.bar")), 30)
        self.assertEqual(self.browser.find_element(By.ID, "today-uses").text, "1")
        self.assertTrue(self.browser.find_elements(By.ID, "seen-today"))  # written every 30 s
        self.shot("12c-overview")

        # 冲正: the mistaken redemption is taken back with a reason; the terminal's next lookup
        # finds the use back on the voucher.
        self.open("/consumptions")
        self.click(self.browser.find_element(By.CSS_SELECTOR, "#consumptions a.reverse-link"))
        self.shot("12d-reverse-form")
        # The reason is required: the browser keeps the form instead of sending it.
        self.browser.find_element(By.ID, "reverse-button").click()
        self.assertTrue(self.browser.execute_script(
            "return document.getElementById('reason').validity.valueMissing"))
        self.fill(reason="收银员扫错了券")
        self.submit("reverse-button")
        self.assertIn("3次", self.browser.find_element(By.ID, "voucher-uses").text)
        history = self.browser.find_element(By.ID, "voucher-history").text
        self.assertIn("已冲正", history)
        self.assertIn("收银员扫错了券", history)
        self.shot("12e-reversed")
        self.open("/consumptions")
        self.assertIn("冲正 1 笔", self.text())
        self.shot("12f-consumptions-reversed")
        self.assertFalse(self.browser.find_elements(By.CSS_SELECTOR, "#consumptions a.reverse-link"))
        outcome = self.redeem(terminal_password, redeemed)
        self.assertEqual(outcome.returncode, 0, outcome.stdout + outcome.stderr)
        self.assertIn("剩余次为：3", outcome.stdout)

        # Void the other voucher: it is still found, and the terminal's consumption is refused.
        self.open("/vouchers")
        self.shot("13-vouchers")
        self.fill(number=to_void)
        self.submit()
        self.click(self.browser.find_element(By.ID, "void-button"))
        self.assertIn("已作废", self.browser.find_element(By.ID, "voucher-state").text)
        self.shot("14-voucher-voided")
        outcome = self.redeem(terminal_password, to_void)
        self.assertEqual(outcome.returncode, 3, outcome.stdout + outcome.stderr)
        self.open("/vouchers/find?number=" + redeemed)
        self.assertIn("2次", self.browser.find_element(By.ID, "voucher-uses").text)

        # A form whose token was tampered with changes nothing.
        self.open("/vouchers/find?number=" + redeemed)
        self.browser.execute_script(
            "document.querySelector('main input[name=csrf]').value = '0'.repeat(64)")
        self.click(self.browser.find_element(By.ID, "void-button"))
        self.assertIn("CSRF", self.text())
        self.shot("15-csrf-refused")
        self.open("/vouchers/find?number=" + redeemed)
        self.assertIn("有效", self.browser.find_element(By.ID, "voucher-state").text)

        # Another site's form: the browser does not send the strict cookie with it.
        attack = os.path.join(self.dir.name, "attack.html")
        with open(attack, "w", encoding="utf-8") as page:
            page.write(f'<form method="post" action="{self.base}/vouchers/void">'
                       f'<input name="number" value="{redeemed}"><button id="go">go</button></form>')
        self.browser.get("file://" + attack)
        self.click(self.browser.find_element(By.ID, "go"))
        self.assertIn("操作没有执行", self.text())
        self.open("/vouchers/find?number=" + redeemed)
        self.assertIn("有效", self.browser.find_element(By.ID, "voucher-state").text)

        # Restore (恢复) takes the voiding back.
        self.open("/vouchers/find?number=" + to_void)
        self.click(self.browser.find_element(By.ID, "restore-button"))
        self.assertIn("有效", self.browser.find_element(By.ID, "voucher-state").text)
        self.shot("16-voucher-restored")
        self.click(self.browser.find_element(By.ID, "void-button"))
        # Search by the first digits, and the batch's figures with its CSV of numbers.
        self.open("/vouchers/find?number=" + to_void[:5])
        self.assertIn(to_void, self.browser.find_element(By.ID, "search-results").text)
        self.shot("16b-search")
        self.open("/vouchers")
        self.click(self.browser.find_element(By.CSS_SELECTOR, "#batches a"))
        self.assertEqual(self.browser.find_element(By.ID, "batch-voided").text, "1")
        self.assertEqual(self.browser.find_element(By.ID, "batch-redeemed").text, "1")
        self.shot("16c-batch-figures")
        href = self.browser.find_element(By.ID, "batch-csv").get_attribute("href")
        status, headers, body = self.fetch(href[len(self.base):])
        self.assertEqual(status, 200)
        self.assertEqual(sorted(r[0] for r in list(csv.reader(
            io.StringIO(body.decode("utf-8-sig"))))[1:]), sorted(numbers))
        self.assertNotIn("客户端版本", self.browser.find_element(By.TAG_NAME, "nav").text)
        self.logout()

        # The other shop sees nothing of the first one, by any id.
        self.login("shop2", shop_passwords["shop2"])
        for path in ("/vouchers/find?number=" + redeemed, "/consumptions?period=365",
                     "/consumptions?terminal=" + TERMINAL_ID, "/vouchers/batch?id=1",
                     "/terminals"):
            self.open(path)
            self.assertNotIn(redeemed, self.browser.find_element(By.TAG_NAME, "main").text
                             .replace("number=" + redeemed, ""), path)
            self.assertNotIn("收银台一号", self.text(), path)
        self.open("/vouchers/find?number=" + redeemed)
        self.assertIn("没有此凭证号", self.text())
        self.shot("17-other-shop")

        # After logging out the pages ask for a login again.
        self.logout()
        self.open("/consumptions")
        self.assertIn("/login", self.browser.current_url)

        self.login("root", self.root_password)
        self.open("/audit")
        audit = self.browser.find_element(By.ID, "audit").text
        for action in ("绑定终端", "发行凭证", "作废凭证", "增加操作员", "冲正消费", "恢复凭证"):
            self.assertIn(action, audit)
        self.shot("18-audit")
        self.open("/releases")
        self.shot("19-releases")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
