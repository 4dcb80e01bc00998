// The remote control page in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core (the installed browser; nothing is downloaded), loopback only. Run by
// tests/app/tst_remote_browser.cpp against `Sonavel --headless`:
//   node remote.mjs <page address> <password> <output folder>
// It logs in (after a refused wrong password), sees today's list, stops and starts automatic
// play, sends an announcement, downloads the day's log, and leaves desktop and phone
// screenshots in the output folder. Every wait is bounded; the exit code says how it went.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [url, password, out] = process.argv.slice(2);
const step = (text) => console.log('step: ' + text);
const bound = { timeout: 15000 };

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-default-apps',
    // Loopback only: no other host can even be resolved.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    '--proxy-server=direct://',
  ],
  protocolTimeout: 30000,
});
const kill = setTimeout(() => { console.error('the browser test took too long'); process.exit(3); }, 120000);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.setDefaultTimeout(15000);
  page.on('console', (m) => console.log('page: ' + m.text()));
  page.on('pageerror', (e) => { console.error('page error: ' + e.message); process.exitCode = 1; });

  step('open the page');
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('#password', { visible: true });

  step('a wrong password is refused');
  await page.type('#password', 'not-the-password');
  await page.click('#loginButton');
  await page.waitForFunction(() => document.querySelector('#loginError').textContent.includes('密码错误'), bound);

  step('log in');
  await page.type('#password', password);
  await page.click('#loginButton');
  await page.waitForSelector('#panel', { visible: true });

  step("today's list");
  await page.waitForFunction(() => document.querySelectorAll('#items tbody tr').length === 2, bound);
  const rows = await page.$$eval('#items tbody tr', (trs) => trs.map((tr) => tr.textContent));
  if (!rows[0].includes('早操') || !rows[0].includes('待播中')) throw new Error('rows: ' + rows);
  await page.waitForFunction(() => document.querySelector('#status').textContent === '自动播音中', bound);
  await page.screenshot({ path: path.join(out, 'remote-desktop.png'), fullPage: true });

  step('stop automatic play: the state changes within a second');
  let started = Date.now();
  await page.click('#autoplay');
  await page.waitForFunction(() => document.querySelector('#status').textContent === '已停止自动播音', { timeout: 5000 });
  console.log('state changed after ' + (Date.now() - started) + ' ms');
  await page.waitForFunction(() => document.querySelector('#autoplay').textContent === '开始自动播音', bound);

  step('start automatic play');
  await page.click('#autoplay');
  await page.waitForFunction(() => document.querySelector('#status').textContent === '自动播音中', bound);

  step('an announcement');
  await page.type('#announceText', '请各位老师到会议室开会');
  await page.$eval('#repeat', (e) => { e.value = '1'; });
  await page.click('#announce');
  await page.waitForFunction(() => !document.querySelector('#stop').disabled, bound);
  // It ends by itself: the stop button goes grey again.
  await page.waitForFunction(() => document.querySelector('#stop').disabled, { timeout: 60000 });

  step('the log, with the remote commands, downloaded as CSV');
  await page.click('#logShow');
  await page.waitForFunction(() => document.querySelector('#log tbody').textContent.includes('远程 127.0.0.1'), bound);
  const downloads = path.join(out, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#logCsv');
  started = Date.now();
  let csv = null;
  while (!csv && Date.now() - started < 15000) {
    const done = fs.readdirSync(downloads).filter((f) => f.endsWith('.csv'));
    if (done.length) csv = fs.readFileSync(path.join(downloads, done[0]), 'utf8');
    else await new Promise((r) => setTimeout(r, 100));
  }
  if (!csv) throw new Error('the CSV was not downloaded');
  for (const want of ['停止自动播音', '开始自动播音', '即时播报', '远程 127.0.0.1'])
    if (!csv.includes(want)) throw new Error('the CSV lacks ' + want);

  step('the page on a phone');
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.querySelectorAll('#items tbody tr').length === 2, bound);
  await page.screenshot({ path: path.join(out, 'remote-phone.png') });

  step('log out: the API answers 401');
  await page.click('#logout');
  await page.waitForSelector('#password', { visible: true });
  const status = await page.evaluate(async () => (await fetch('/api/status')).status);
  if (status !== 401) throw new Error('after logout: ' + status);
  step('done');
} catch (e) {
  console.error('failed: ' + (e && e.stack ? e.stack : e));
  process.exitCode = 1;
} finally {
  clearTimeout(kill);
  await browser.close();
}
