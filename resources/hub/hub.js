// The hub page of the development nest service. Everything that changes the desktop goes to the
// application through the "nest" message handler; the application answers through window.nestNative.
'use strict';

const hub = {
  view: null,          // the account as /nest/view returns it; null while signed out
  status: { visible: [], loading: [], loadErrors: {}, dnd: false, online: false, outfits: {}, sizes: {} },
  page: 'pets',
  selected: null,      // pet id whose settings are shown
  timer: null,
};

const sizeLimits = { min: 110, max: 260, standard: 200 };
const poses = [['sit', '坐下'], ['lie', '趴下'], ['stretch', '伸懒腰'], ['belly', '翻肚皮']];
const pageTitles = { pets: '我的宠物', visits: '串门', letters: '来信', testing: '宠物测试', updates: '更新', plaza: '本地草坪' };
pageTitles['online-plaza'] = '大草坪';

// The preview tools of a preview build: a local plaza the application lays over this page, and the gait review.
function previewTools() {
  return window.velkoPreviewHub === true;
}

// The online plaza, when the application takes part in it: while one of the account's pets is on the
// lawn in the page's frame, this page tells the application so every ten seconds, and the application
// keeps the pet off the desktop only as long as it hears that.
const onlinePlazaHeartbeat = 10000;

function onlinePlazaEnabled() {
  return window.velkoOnlinePlaza === true;
}

// A page id for the plaza visit, not a secret: 32 random hexadecimal digits.
function plazaClientId() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function joinOnlinePlaza(petId) {
  leaveOnlinePlaza();
  const plaza = { petId, client: plazaClientId(), timer: null };
  const beat = () => post({ action: 'online-plaza', joined: true, petId: plaza.petId, client: plaza.client });
  hub.onlinePlaza = plaza;
  beat();
  plaza.timer = setInterval(beat, onlinePlazaHeartbeat);
}

// `tell` false: the application ended the visit itself (it closed the page's plaza).
function leaveOnlinePlaza(tell = true) {
  if (!hub.onlinePlaza) return;
  clearInterval(hub.onlinePlaza.timer);
  hub.onlinePlaza = null;
  if (tell) post({ action: 'online-plaza', joined: false });
}

function onlinePlazaPage(content) {
  content.appendChild(element('p', { className: 'meta', text: '带一只自家宠物去大草坪玩，它在草坪上时不会出现在桌面上。' }));
  content.appendChild(element('iframe', { className: 'online-plaza-frame',
    attrs: { id: 'online-plaza', src: '/nest/online-plaza', title: '大草坪' } }));
}

window.addEventListener('message', (event) => {
  const frame = document.getElementById('online-plaza');
  const data = event.data;
  if (event.origin !== location.origin || !frame || event.source !== frame.contentWindow) return;
  if (!data || data.velkoPlaza !== true) return;
  if (data.kind === 'join' && typeof data.petId === 'string') joinOnlinePlaza(data.petId);
  if (data.kind === 'leave') leaveOnlinePlaza();
  if (data.kind === 'closed') leaveOnlinePlaza(false);
});

function post(message) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nest;
  if (handler) handler.postMessage(message);
}

function element(tag, options = {}, children = []) {
  const node = document.createElement(tag);
  if (options.text !== undefined) node.textContent = options.text;
  if (options.className) node.className = options.className;
  for (const [key, value] of Object.entries(options.attrs || {})) node.setAttribute(key, value);
  for (const child of children) if (child) node.appendChild(child);
  return node;
}

function notify(text) {
  const toast = document.getElementById('toast');
  toast.textContent = String(text);
  toast.hidden = false;
  clearTimeout(notify.timer);
  notify.timer = setTimeout(() => { toast.hidden = true; }, 4000);
}

window.nestNative = {
  status(status) {
    hub.status = Object.assign(hub.status, status || {});
    updateStatus();
  },
  notify(text) { notify(text); },
  savedLogin(login) {
    const form = document.getElementById('signin-form');
    if (!login || hub.view) return;
    form.username.value = login.username || '';
    form.password.value = login.password || '';
    form.remember.checked = true;
  },
  refresh() { loadView(); },
  openPage(name) { showPage(name === 'home' ? 'pets' : name); },
  openUpdates() { showPage('updates'); },
};

function desktopLabel(id) {
  if ((hub.status.loading || []).includes(id)) return '取消准备';
  if ((hub.status.visible || []).includes(id)) return '收回';
  return '放到桌面';
}

function outfitOf(pet) {
  return (hub.status.outfits || {})[pet.id] || pet.outfit || 'natural';
}

function sizeOf(id) {
  const size = Number((hub.status.sizes || {})[id]);
  return Number.isFinite(size) ? size : sizeLimits.standard;
}

function updateStatus() {
  for (const button of document.querySelectorAll('[data-act=desktop]')) {
    button.textContent = desktopLabel(button.dataset.id);
  }
  for (const note of document.querySelectorAll('.load-error')) {
    note.textContent = (hub.status.loadErrors || {})[note.dataset.id] || '';
  }
  const dnd = document.querySelector('[data-tool=dnd]');
  dnd.textContent = hub.status.dnd ? '免打扰：开' : '免打扰：关';
  const slider = document.getElementById('pet-size');
  if (slider && hub.selected && document.activeElement !== slider) {
    slider.value = String(sizeOf(hub.selected));
    document.getElementById('pet-size-value').textContent = slider.value + ' 点';
  }
  document.getElementById('status-line').textContent = hub.view && !hub.status.online && hub.status.build !== undefined
    ? '桌面上的宠物暂时离线，已下载的自家宠物可以继续陪伴。' : '';
}

function thumbnail(pet) {
  const picture = element('img', { attrs: { alt: pet.name, src: `/nest/thumb/${pet.id}/${encodeURIComponent(outfitOf(pet))}` } });
  // A picture that cannot be shown makes way for a plain placeholder, so the page never waits on it.
  picture.addEventListener('error', () => picture.replaceWith(element('div', { className: 'no-picture' })));
  return picture;
}

function petCard(pet, note) {
  const desktop = element('button', { text: desktopLabel(pet.id), attrs: { type: 'button', 'data-act': 'desktop', 'data-id': pet.id } });
  desktop.addEventListener('click', () => post({ action: 'desktop', petId: pet.id }));
  const detail = element('button', { text: '设置', attrs: { type: 'button', 'data-act': 'pet-detail', 'data-id': pet.id } });
  detail.addEventListener('click', () => { hub.selected = pet.id; render(); });
  const species = pet.species === 'cat' ? '猫咪' : pet.species === 'dog' ? '狗狗' : pet.species;
  return element('div', { className: 'card' + (hub.selected === pet.id ? ' selected' : '') }, [
    thumbnail(pet),
    element('div', { className: 'name', text: pet.name }),
    element('div', { className: 'meta', text: note ? `${species} · ${note}` : species }),
    element('div', { className: 'actions' }, [desktop, detail]),
    element('div', { className: 'load-error', text: (hub.status.loadErrors || {})[pet.id] || '', attrs: { 'data-id': pet.id } }),
  ]);
}

function detailPanel(pets) {
  const pet = pets.find((candidate) => candidate.id === hub.selected);
  const slider = element('input', { attrs: { id: 'pet-size', type: 'range', min: sizeLimits.min, max: sizeLimits.max, step: 1 } });
  slider.value = String(pet ? sizeOf(pet.id) : sizeLimits.standard);
  slider.disabled = !pet;
  const value = element('span', { text: `${slider.value} 点`, attrs: { id: 'pet-size-value' } });
  slider.addEventListener('input', () => {
    value.textContent = `${slider.value} 点`;
    if (hub.selected) post({ action: 'size', petId: hub.selected, size: Number(slider.value) });
  });
  const panel = element('div', { className: 'detail' }, [
    element('div', { className: 'name', text: pet ? `${pet.name} 的设置` : '选一只宠物，再调整它的大小和衣服。' }),
    element('label', { className: 'row' }, [element('span', { text: '大小' }), slider, value]),
  ]);
  if (!pet) return panel;
  const outfits = element('select', { attrs: { 'aria-label': '衣服' } });
  for (const outfit of pet.outfits || []) {
    const option = element('option', { text: outfit.name || outfit.id, attrs: { value: outfit.id } });
    option.selected = outfit.id === outfitOf(pet);
    outfits.appendChild(option);
  }
  outfits.addEventListener('change', () => post({ action: 'wear', petId: pet.id, outfit: outfits.value }));
  panel.appendChild(element('label', { className: 'row' }, [element('span', { text: '衣服' }), outfits]));
  const actions = element('div', { className: 'row' });
  for (const [pose, title] of poses) {
    const button = element('button', { text: title, attrs: { type: 'button' } });
    button.addEventListener('click', () => post({ action: 'perform', petId: pet.id, pose }));
    actions.appendChild(button);
  }
  panel.appendChild(actions);
  return panel;
}

function petsPage(content, pets, emptyText) {
  if (!pets.length) {
    content.appendChild(element('p', { className: 'empty', text: emptyText }));
    return;
  }
  content.appendChild(element('div', { className: 'cards' }, pets.map((pet) => petCard(pet))));
  content.appendChild(detailPanel(pets));
}

function names(pets) {
  return pets.map((pet) => pet.name).join('、');
}

// Calls of the page itself on the service, with its login cookie: friend codes, invitations, sending a
// guest home. JSON only, like the sign-in.
async function hubPost(path, body) {
  const reply = await fetch(path, {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body || {}),
  });
  let answer = {};
  try { answer = await reply.json(); } catch (failure) { answer = {}; }
  if (!reply.ok) throw new Error(answer.error || '操作没有成功，请稍后再试。');
  return answer;
}

// What the user typed survives the page's redraws (every 10 s), and so does the focus.
function draftInput(key, attrs) {
  const input = element('input', { attrs: Object.assign({ 'data-draft': key }, attrs) });
  input.value = (hub.drafts || {})[key] || '';
  input.addEventListener('input', () => { hub.drafts = Object.assign(hub.drafts || {}, { [key]: input.value }); });
  return input;
}

function clearDraft(key) {
  if (hub.drafts) delete hub.drafts[key];
}

function friendsSection(content) {
  content.appendChild(element('h2', { text: '好友' }));
  const code = element('button', { text: '生成好友码', attrs: { type: 'button', 'data-act': 'friend-code' } });
  const shown = element('span', { className: 'friend-code', text: hub.friendCode || '', attrs: { id: 'friend-code' } });
  code.addEventListener('click', async () => {
    try {
      const answer = await hubPost('/nest/friends/code');
      hub.friendCode = answer.code;
      shown.textContent = answer.code;
    } catch (failure) { notify(failure.message); }
  });
  const input = draftInput('friend-code', { id: 'friend-code-input', placeholder: '朋友的好友码', maxlength: '32' });
  const add = element('button', { text: '添加好友', attrs: { type: 'button', 'data-act': 'friend-accept' } });
  add.addEventListener('click', async () => {
    try {
      const answer = await hubPost('/nest/friends/accept', { code: input.value.trim() });
      clearDraft('friend-code');
      notify(`已和 ${answer.friend.nickname} 成为好友`);
      loadView();
    } catch (failure) { notify(failure.message); }
  });
  content.appendChild(element('div', { className: 'row' }, [code, shown]));
  content.appendChild(element('div', { className: 'row' }, [input, add]));
  const friends = hub.view.friends || [];
  if (!friends.length) {
    content.appendChild(element('p', { className: 'meta', text: '交换好友码后，就能邀请朋友的宠物来做客。' }));
    return;
  }
  content.appendChild(element('div', { className: 'list' }, friends.map((friend) => {
    const boxes = friend.pets.map((pet) => {
      const box = element('input', { attrs: { type: 'checkbox', value: pet.id, 'data-pet': pet.id } });
      return element('label', { className: 'inline' }, [box, document.createTextNode(pet.name)]);
    });
    const invite = element('button', { text: '邀请来玩', attrs: { type: 'button', 'data-act': 'invite', 'data-friend': friend.id } });
    invite.addEventListener('click', async () => {
      const pets = boxes.map((label) => label.firstChild).filter((box) => box.checked).map((box) => box.value);
      if (!pets.length) { notify('先选一只要邀请的宠物。'); return; }
      try {
        await hubPost('/nest/visits', { owner: friend.id, pets });
        notify('邀请已发出，等朋友回复。');
        loadView();
      } catch (failure) { notify(failure.message); }
    });
    return element('div', { className: 'item' }, [
      element('div', { text: friend.nickname }),
      element('div', { className: 'row' }, boxes.concat(friend.pets.length ? [invite] : [element('span', { className: 'meta', text: '还没有宠物' })])),
    ]);
  })));
}

// A guest goes home, with a message for its owner when one is written.
function sendHomeRow(visit, pet) {
  const key = `return-${visit.id}-${pet.id}`;
  const message = draftInput(key, { placeholder: '捎句话给主人（可不填）', maxlength: '500', 'data-return': pet.id });
  const button = element('button', { text: '送它回家', attrs: { type: 'button', 'data-act': 'send-home', 'data-id': pet.id } });
  button.addEventListener('click', async () => {
    try {
      await hubPost(`/nest/visits/${visit.id}/return`, { pet: pet.id, message: message.value.trim() });
      clearDraft(key);
      notify(`${pet.name} 回家了`);
      post({ action: 'state' });
      loadView();
    } catch (failure) { notify(failure.message); }
  });
  return element('div', { className: 'row' }, [element('span', { text: pet.name }), message, button]);
}

function visitsPage(content) {
  const me = hub.view.account.id;
  const now = Date.now() / 1000;
  const running = hub.view.visits.filter((visit) => visit.expires > now);
  const invitations = running.filter((visit) => visit.owner === me && visit.state === 'pending');
  const away = running.filter((visit) => visit.owner === me && visit.state === 'active');
  const guests = running.filter((visit) => visit.host === me && visit.state === 'active');
  const sent = running.filter((visit) => visit.host === me && visit.state === 'pending');
  if (!invitations.length && !away.length && !guests.length && !sent.length) {
    content.appendChild(element('p', { className: 'empty', text: '现在没有串门安排。' }));
  }
  if (invitations.length) {
    content.appendChild(element('h2', { text: '等你回复的邀请' }));
    content.appendChild(element('div', { className: 'list' }, invitations.map((visit) => {
      const accept = element('button', { className: 'primary', text: '让它去玩', attrs: { type: 'button' } });
      accept.addEventListener('click', () => post({ action: 'visit-response', visitId: visit.id, accept: true }));
      const decline = element('button', { text: '这次不去', attrs: { type: 'button' } });
      decline.addEventListener('click', () => post({ action: 'visit-response', visitId: visit.id, accept: false }));
      return element('div', { className: 'item' }, [
        element('div', { text: `${visit.hostName || '朋友'} 邀请 ${names(visit.pets)} 去玩` }),
        element('div', { className: 'row' }, [accept, decline]),
      ]);
    })));
  }
  if (guests.length) {
    content.appendChild(element('h2', { text: '来我家做客的朋友' }));
    const pets = guests.flatMap((visit) => visit.pets.filter((pet) => pet.state === 'active')
      .map((pet) => Object.assign({}, pet, { note: `${visit.ownerName || '朋友'} 的宠物` })));
    content.appendChild(element('div', { className: 'cards' }, pets.map((pet) => petCard(pet, pet.note))));
    content.appendChild(element('div', { className: 'list' }, guests.flatMap((visit) => visit.pets
      .filter((pet) => pet.state === 'active').map((pet) => element('div', { className: 'item' }, [sendHomeRow(visit, pet)])))));
  }
  if (away.length) {
    content.appendChild(element('h2', { text: '正在朋友家做客' }));
    content.appendChild(element('div', { className: 'list' }, away.map((visit) => element('div', { className: 'item' }, [
      element('div', { text: `${names(visit.pets.filter((pet) => pet.state === 'active'))} 在 ${visit.hostName || '朋友'} 家玩` }),
    ]))));
  }
  if (sent.length) {
    content.appendChild(element('h2', { text: '我发出的邀请' }));
    content.appendChild(element('div', { className: 'list' }, sent.map((visit) => element('div', { className: 'item' }, [
      element('div', { text: `邀请 ${visit.ownerName || '朋友'} 的 ${names(visit.pets)} 来玩，等待回复` }),
    ]))));
  }
  friendsSection(content);
}

function lettersPage(content) {
  const letters = hub.view.letters.slice().sort((a, b) => b.created - a.created);
  if (!letters.length) {
    content.appendChild(element('p', { className: 'empty', text: '还没有来信。' }));
    return;
  }
  const petName = (id) => (hub.view.pets.find((pet) => pet.id === id) || {}).name || '宠物';
  content.appendChild(element('div', { className: 'list' }, letters.map((letter) => element('div', { className: 'item' }, [
    element('div', { className: 'meta', text: `${letter.senderName || '朋友'} 托 ${petName(letter.pet)} 带回 · ${letter.read_at == null ? '未读' : '已读'}` }),
    element('div', { className: 'body', text: letter.body || '' }),
    element('div', { className: 'meta', text: new Date(letter.created * 1000).toLocaleString('zh-CN') }),
  ]))));
}

function plazaViewport() {
  const area = document.getElementById('local-plaza-area');
  if (!area) return null;
  // Only the part inside the view: the application lays nothing past the view's edges.
  const box = area.getBoundingClientRect();
  const x = Math.max(0, box.left);
  const y = Math.max(0, box.top);
  const width = Math.min(box.right, window.innerWidth) - x;
  const height = Math.min(box.bottom, window.innerHeight) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

function plazaPage(content) {
  const review = element('button', { text: '步态检查', attrs: { type: 'button' } });
  review.addEventListener('click', () => post({ action: 'gait-review', pet: 'zell' }));
  const accepted = element('button', { text: '已验收步态', attrs: { type: 'button' } });
  accepted.addEventListener('click', () => post({ action: 'gait-review', pet: 'tamba' }));
  content.appendChild(element('p', { className: 'meta', text: '本地草坪只在预览版里出现，宠物可以在这里和大家见面。' }));
  content.appendChild(element('div', { className: 'row' }, [review, accepted]));
  content.appendChild(element('div', { className: 'plaza-area', attrs: { id: 'local-plaza-area' } }));
  // The application places its own plaza view over this area once the page has laid it out.
  requestAnimationFrame(() => {
    const viewport = plazaViewport();
    if (viewport && hub.page === 'plaza') post({ action: 'plaza', viewport });
  });
}

function updatesPage(content) {
  const check = element('button', { text: '检查更新', attrs: { type: 'button' } });
  check.addEventListener('click', () => post({ action: 'update' }));
  content.appendChild(element('p', { text: '这里会告诉你 Velko 的新版本和小窝的新内容。' }));
  const version = hub.status.version ? `当前版本：${hub.status.version}（${hub.status.build || '—'}）` : '当前版本：未知';
  content.appendChild(element('p', { className: 'meta', text: version }));
  content.appendChild(check);
}

function render() {
  const signedIn = Boolean(hub.view);
  document.getElementById('signin').hidden = signedIn;
  document.getElementById('tools').hidden = !signedIn;
  renderNav();
  const content = document.getElementById('content');
  if (!signedIn) leaveOnlinePlaza(false);
  // The lawn's frame stays as it is: rebuilding it would send the pet home.
  if (signedIn && hub.page === 'online-plaza' && document.getElementById('online-plaza')) {
    updateStatus();
    return;
  }
  const focused = document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.draft : undefined;
  content.replaceChildren();
  if (!signedIn) {
    document.getElementById('title').textContent = '登录 Velko';
    document.getElementById('who').textContent = '';
    return;
  }
  if (hub.page === 'testing' && hub.view.account.role !== 'admin') hub.page = 'pets';
  document.getElementById('who').textContent = `${hub.view.account.nickname} · ${hub.view.home.name}`;
  document.getElementById('title').textContent = pageTitles[hub.page];
  if (hub.page === 'pets') petsPage(content, hub.view.pets, '还没有宠物交付到你的小窝。');
  if (hub.page === 'visits') visitsPage(content);
  if (hub.page === 'letters') lettersPage(content);
  if (hub.page === 'updates') updatesPage(content);
  if (hub.page === 'plaza') plazaPage(content);
  if (hub.page === 'online-plaza') onlinePlazaPage(content);
  if (hub.page === 'testing') {
    content.appendChild(element('p', { className: 'meta', text: '这些是其他主人的宠物，只用于测试，不会出现在“我的宠物”里。' }));
    petsPage(content, hub.view.testPets || [], '测试池里没有宠物。');
  }
  if (focused) {
    const again = content.querySelector(`[data-draft="${focused}"]`);
    if (again) again.focus();
  }
  updateStatus();
}

// The page tabs exist only while an account is shown, and the testing tab only for an administrator.
function renderNav() {
  const nav = document.getElementById('nav');
  nav.replaceChildren();
  if (!hub.view) return;
  for (const page of ['pets', 'visits', 'letters', 'testing', 'plaza', 'online-plaza', 'updates']) {
    if (page === 'testing' && hub.view.account.role !== 'admin') continue;
    if (page === 'plaza' && !previewTools()) continue;
    if (page === 'online-plaza' && !onlinePlazaEnabled()) continue;
    const button = element('button', { text: pageTitles[page], className: page === hub.page ? 'current' : '',
      attrs: { type: 'button', 'data-page': page } });
    button.addEventListener('click', () => showPage(page));
    nav.appendChild(button);
  }
}

function showPage(page) {
  if (!pageTitles[page] || (page === 'plaza' && !previewTools())) page = 'pets';
  if (page === 'online-plaza' && !onlinePlazaEnabled()) page = 'pets';
  if (hub.page === 'plaza' && page !== 'plaza') post({ action: 'plaza-close' });
  if (hub.page === 'online-plaza' && page !== 'online-plaza') leaveOnlinePlaza();
  if (page !== hub.page) hub.selected = null;
  hub.page = page;
  render();
}

async function loadView() {
  let view = null;
  try {
    const reply = await fetch('/nest/view', { credentials: 'same-origin', cache: 'no-store' });
    if (reply.ok) view = await reply.json();
  } catch (error) {
    view = hub.view;
  }
  hub.view = view;
  render();
  if (!view) post({ action: 'saved-login' });
  // The service may have a notice about a newer application or new nest content for this account.
  if (view && Object.prototype.hasOwnProperty.call(view, 'releaseNotice')) {
    post({ action: 'release-notice', accountId: view.account.id, notice: view.releaseNotice });
  }
  clearInterval(hub.timer);
  if (view) hub.timer = setInterval(loadView, 10000);
}

async function signIn(event) {
  event.preventDefault();
  const form = event.target;
  const error = document.getElementById('signin-error');
  error.textContent = '';
  const username = form.username.value.trim();
  const password = form.password.value;
  try {
    const reply = await fetch('/nest/login', {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ username, password }),
    });
    const answer = await reply.json();
    if (!reply.ok || typeof answer.token !== 'string') {
      error.textContent = answer.error || '登录没有成功，请稍后再试。';
      return;
    }
    post({ action: 'session', token: answer.token, remember: form.remember.checked, username, password });
    form.password.value = '';
    hub.page = 'pets';
    await loadView();
  } catch (failure) {
    error.textContent = '暂时连接不上 Velko，请稍后再试。';
  }
}

// The service revokes the token while the page's cookie still names it; only then does the application
// forget the login and delete that cookie.
async function signOut() {
  try {
    await fetch('/nest/logout', { method: 'POST', credentials: 'same-origin', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  } catch (failure) {
    // Unreachable service: the application still forgets the login below.
  }
  post({ action: 'logout' });
  // The next person to sign in on this computer finds an empty form.
  document.getElementById('signin-form').reset();
  document.getElementById('signin-error').textContent = '';
  hub.view = null;
  hub.selected = null;
  clearInterval(hub.timer);
  render();
}

document.getElementById('signin-form').addEventListener('submit', signIn);
for (const event of ['resize', 'scroll']) {
  window.addEventListener(event, () => {
    const viewport = hub.view && hub.page === 'plaza' ? plazaViewport() : null;
    if (viewport) post({ action: 'plaza', viewport });
  });
}
document.querySelector('[data-tool=refresh]').addEventListener('click', () => {
  post({ action: 'state' });
  loadView();
});
document.querySelector('[data-tool=dnd]').addEventListener('click', () => post({ action: 'dnd' }));
document.querySelector('[data-tool=together]').addEventListener('click', () => post({ action: 'together' }));
document.querySelector('[data-tool=notes]').addEventListener('click', () => post({ action: 'local', page: 'notes' }));
document.querySelector('[data-tool=reminders]').addEventListener('click', () => post({ action: 'local', page: 'reminders' }));
document.querySelector('[data-tool=logout]').addEventListener('click', signOut);
loadView();
