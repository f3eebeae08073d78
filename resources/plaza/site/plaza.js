'use strict';

// One page of the local plaza. The application shows it twice: embedded over its hub page for the first
// pet ("embedded=1") and in a friend's window for the second ("guest=1"). The page keeps the room on the
// server, tells the application when its pet joins or leaves and which outfit it chose, and lets the
// application make its pet leave before the page closes.
const query = new URLSearchParams(location.search);
const key = query.get('key') || '';
const guest = query.get('guest') === '1';
const myPet = guest ? 'dusto' : 'pebbo';
const pollInterval = 1000;

const colours = {
  pebbo: { coat: '#c98f5a', ear: '#8a5a33', muzzle: '#f1dcc0' },
  dusto: { coat: '#a7a49c', ear: '#5f5d58', muzzle: '#e7e3da' },
};
const garments = {
  strawberry: { base: '#fff8db', mark: '#be2036', pattern: 'dots' },
  stripe: { base: '#f5eedf', mark: '#303033', pattern: 'stripes' },
};

const state = { room: null, busy: false, failed: false };

function $(id) {
  return document.getElementById(id);
}

// Messages to the application; a page opened in a plain browser has nobody to tell.
function tell(message) {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plaza;
  if (handler) handler.postMessage(message);
}

async function api(path, body) {
  const options = { method: body ? 'POST' : 'GET', headers: { 'X-Plaza-Key': key }, cache: 'no-store' };
  if (body) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  if (!response.ok) throw new Error(`plaza ${response.status}`);
  return response.json();
}

function svg(name, attributes, children = []) {
  const node = document.createElementNS('http://www.w3.org/2000/svg', name);
  for (const [attribute, value] of Object.entries(attributes)) node.setAttribute(attribute, value);
  for (const child of children) node.appendChild(child);
  return node;
}

// A sitting dog, seen from the front, in the pet's coat and outfit.
function dogPicture(pet, outfit) {
  const coat = colours[pet] || colours.pebbo;
  const parts = [
    svg('ellipse', { cx: 60, cy: 86, rx: 30, ry: 26, fill: coat.coat }),
    svg('ellipse', { cx: 28, cy: 40, rx: 11, ry: 20, fill: coat.ear, transform: 'rotate(18 28 40)' }),
    svg('ellipse', { cx: 92, cy: 40, rx: 11, ry: 20, fill: coat.ear, transform: 'rotate(-18 92 40)' }),
  ];
  const garment = garments[outfit];
  if (garment) {
    const id = `cloth-${pet}`;
    parts.push(svg('clipPath', { id }, [svg('ellipse', { cx: 60, cy: 86, rx: 30, ry: 26 })]));
    const marks = [svg('rect', { x: 28, y: 72, width: 64, height: 22, fill: garment.base })];
    for (let i = 0; i < 5; i += 1) {
      marks.push(garment.pattern === 'dots'
        ? svg('circle', { cx: 34 + i * 13, cy: 83, r: 3, fill: garment.mark })
        : svg('rect', { x: 28, y: 73 + i * 4.5, width: 64, height: 2, fill: garment.mark }));
    }
    parts.push(svg('g', { 'clip-path': `url(#${id})` }, marks));
  }
  parts.push(
    svg('circle', { cx: 60, cy: 46, r: 26, fill: coat.coat }),
    svg('ellipse', { cx: 60, cy: 57, rx: 14, ry: 10, fill: coat.muzzle }),
    svg('circle', { cx: 50, cy: 42, r: 3.4, fill: '#2b211b' }),
    svg('circle', { cx: 70, cy: 42, r: 3.4, fill: '#2b211b' }),
    svg('ellipse', { cx: 60, cy: 53, rx: 5, ry: 3.6, fill: '#2b211b' }),
    svg('ellipse', { cx: 46, cy: 108, rx: 9, ry: 5, fill: coat.coat }),
    svg('ellipse', { cx: 74, cy: 108, rx: 9, ry: 5, fill: coat.coat }),
  );
  return svg('svg', { viewBox: '0 0 120 120', role: 'img', 'aria-label': pet }, parts);
}

function outfitName(pet, outfit) {
  const found = pet.outfits.find((entry) => entry.id === outfit);
  return found ? found.name : outfit;
}

function render() {
  const room = state.room;
  const mine = room && room.pets[myPet];
  $('title').textContent = guest ? '大草坪 · 好友来玩' : '大草坪';
  $('subtitle').textContent = mine
    ? (guest ? `你正扮演好友，带 ${mine.name} 来草坪。` : `在这里带 ${mine.name} 和朋友见面。`)
    : '本地演示';
  const other = $('other-page');
  other.hidden = false;
  other.textContent = guest ? '回到我的草坪' : '请好友来玩';

  const pets = $('lawn-pets');
  pets.replaceChildren();
  if (room) {
    for (const [id, pet] of Object.entries(room.pets)) {
      if (!pet.joined) continue;
      const figure = document.createElement('figure');
      figure.className = id === myPet ? 'pet mine' : 'pet';
      figure.style.margin = '0';
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = pet.name;
      const outfit = document.createElement('span');
      outfit.className = 'outfit';
      outfit.textContent = outfitName(pet, pet.outfit);
      figure.append(dogPicture(id, pet.outfit), name, outfit);
      pets.appendChild(figure);
    }
  }
  $('lawn-empty').hidden = pets.childElementCount > 0;

  const join = $('join');
  join.disabled = !mine || state.busy;
  join.textContent = !mine ? '请稍候…' : (mine.joined ? `让 ${mine.name} 回桌面` : `带 ${mine.name} 上草坪`);

  const outfits = $('outfits');
  outfits.replaceChildren();
  if (mine) {
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = '换装';
    outfits.appendChild(label);
    for (const entry of mine.outfits) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = entry.name;
      button.dataset.outfit = entry.id;
      button.className = entry.id === mine.outfit ? 'chosen' : '';
      button.disabled = state.busy;
      button.addEventListener('click', () => wear(entry.id));
      outfits.appendChild(button);
    }
  }
}

function showStatus(text, error) {
  const status = $('status');
  status.textContent = text;
  status.classList.toggle('error', Boolean(error));
}

async function act(work) {
  if (state.busy) return;
  state.busy = true;
  render();
  try {
    await work();
    showStatus('');
  } catch (failure) {
    showStatus('草坪暂时没有回应，请稍后再试。', true);
  } finally {
    state.busy = false;
    render();
  }
}

function toggleRoom() {
  return act(async () => {
    const joined = !state.room.pets[myPet].joined;
    state.room = await api('/api/room', { pet: myPet, joined });
    tell({ kind: 'room', pet: myPet, joined });
  });
}

function wear(outfit) {
  return act(async () => {
    state.room = await api('/api/outfit', { pet: myPet, outfit });
    tell({ kind: 'outfit', pet: myPet, outfit });
  });
}

async function poll() {
  try {
    state.room = await api('/api/room');
    if (state.failed) showStatus('');
    state.failed = false;
  } catch (failure) {
    state.failed = true;
    showStatus('草坪暂时没有回应，请稍后再试。', true);
  }
  if (!state.busy) render();
}

// The application awaits this before the page closes: the pet leaves the room on the server too.
window.velkoLeaveRoom = async function () {
  if (state.room && state.room.pets[myPet] && state.room.pets[myPet].joined) {
    state.room = await api('/api/leave', { pet: myPet });
    render();
  }
};

async function start() {
  $('join').addEventListener('click', toggleRoom);
  $('other-page').addEventListener('click', () => tell({ kind: guest ? 'main' : 'guest' }));
  await poll();
  // A new page starts outside the room, whatever an earlier page of this pet left behind.
  if (state.room && state.room.pets[myPet] && state.room.pets[myPet].joined) {
    try {
      state.room = await api('/api/leave', { pet: myPet });
    } catch (failure) {
      // The next poll shows the room as the server has it.
    }
  }
  render();
  setInterval(poll, pollInterval);
}

start();
