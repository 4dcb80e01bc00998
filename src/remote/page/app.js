'use strict';
// The remote control page: logs in, shows the live status sent over the WebSocket
// /api/live, sends the commands with the CSRF token, and reads the as-run log.
(function () {
  const $ = (id) => document.getElementById(id);
  let csrf = sessionStorage.getItem('csrf') || '';
  let socket = null;
  let loggedIn = false;

  function today() {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate());
  }

  async function api(method, path, body) {
    const headers = {};
    if (method !== 'GET') headers['X-CSRF-Token'] = csrf;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(path, {
      method, headers, credentials: 'same-origin',
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    let data = {};
    try { data = await res.json(); } catch (e) { data = {}; }
    if (res.status === 401 && path !== '/api/login') showLogin('请重新登录');
    return { status: res.status, data };
  }

  function showLogin(message) {
    loggedIn = false;
    if (socket) { socket.onclose = null; socket.close(); socket = null; }
    $('panel').hidden = true;
    $('login').hidden = false;
    $('loginError').textContent = message || '';
    $('password').focus();
  }

  function showPanel() {
    loggedIn = true;
    $('login').hidden = true;
    $('panel').hidden = false;
    connect();
    loadLog();
  }

  function connect() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/api/live');
    socket.onopen = () => socket.send('status');
    socket.onmessage = (ev) => render(JSON.parse(ev.data));
    socket.onclose = async () => {
      socket = null;
      if (!loggedIn) return;
      const r = await api('GET', '/api/status');
      if (r.status === 200) { render(r.data); setTimeout(() => { if (loggedIn && !socket) connect(); }, 2000); }
    };
  }

  let voicesShown = '';
  function render(s) {
    $('clock').textContent = s.time;
    $('date').textContent = s.date;
    $('sheet').textContent = s.sheet;
    $('status').textContent = s.status;
    $('caption').textContent = s.caption;
    $('nowPlaying').textContent = s.nowPlaying;
    const p = $('progress');
    p.hidden = !(s.length > 0);
    if (s.length > 0) { p.max = s.length; p.value = s.position; }
    $('next').textContent = s.next ? '下一个: ' + s.next.start + ' ' + s.next.name : '';
    $('autoplay').textContent = s.autoButton;
    $('autoplay').dataset.on = s.autoStopped ? 'false' : 'true';
    $('stop').disabled = !s.stopEnabled;
    const body = $('items').tBodies[0];
    const rows = [];
    for (const it of s.items) {
      const tr = document.createElement('tr');
      tr.dataset.id = it.id;
      if (it.playing) tr.className = 'playing';
      for (const text of [it.start + '-' + it.end, it.name, it.type, it.duration, it.state]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.appendChild(td);
      }
      rows.push(tr);
    }
    body.replaceChildren(...rows);
    const voices = JSON.stringify(s.voices);
    if (voices !== voicesShown) {
      voicesShown = voices;
      const select = $('voice');
      select.replaceChildren(...s.voices.map((name, i) => {
        const o = document.createElement('option');
        o.value = i; o.textContent = name;
        return o;
      }));
      const chinese = s.voices.findIndex((v) => /中文|普通话|Chinese|cmn/i.test(v));
      if (chinese >= 0) select.value = chinese;
    }
  }

  async function command(path, body) {
    $('commandError').textContent = '';
    const r = await api('POST', path, body);
    if (r.status === 200) render(r.data);
    else if (r.status !== 401) $('commandError').textContent = r.data.error || ('错误 ' + r.status);
    return r;
  }

  async function loadLog() {
    const date = $('logDate').value || today();
    $('logCsv').href = '/api/log?date=' + encodeURIComponent(date) + '&format=csv';
    const r = await api('GET', '/api/log?date=' + encodeURIComponent(date));
    if (r.status !== 200) return;
    $('log').tBodies[0].replaceChildren(...r.data.rows.map((e) => {
      const tr = document.createElement('tr');
      for (const text of [e.time, e.item, e.kind + (e.reason ? ' ' + e.reason : ''), e.what, e.detail]) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.appendChild(td);
      }
      return tr;
    }));
  }

  $('loginForm').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    $('loginButton').disabled = true;
    const r = await api('POST', '/api/login', { password: $('password').value });
    $('loginButton').disabled = false;
    $('password').value = '';
    if (r.status === 200) {
      csrf = r.data.csrf;
      sessionStorage.setItem('csrf', csrf);
      showPanel();
    } else {
      $('loginError').textContent = r.data.error || ('错误 ' + r.status);
    }
  });
  $('logout').addEventListener('click', async () => {
    await api('POST', '/api/logout');
    sessionStorage.removeItem('csrf');
    csrf = '';
    showLogin('');
  });
  $('autoplay').addEventListener('click', async () => {
    await command('/api/autoplay', { on: $('autoplay').dataset.on !== 'true' });
    loadLog();
  });
  $('stop').addEventListener('click', async () => { await command('/api/stop'); loadLog(); });
  $('announceForm').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const r = await command('/api/announce', {
      text: $('announceText').value,
      repeat: Number($('repeat').value) || 1,
      voice: Number($('voice').value) || 0,
      chime: $('chime').checked,
    });
    if (r.status === 200) $('announceText').value = '';
    loadLog();
  });
  $('logShow').addEventListener('click', loadLog);
  $('logDate').addEventListener('change', loadLog);

  $('logDate').value = today();
  (async () => {
    if (!csrf) return showLogin('');
    const r = await fetch('/api/status', { credentials: 'same-origin' });
    if (r.status === 200) { render(await r.json()); showPanel(); } else showLogin('');
  })();
})();
