// The online plaza inside the hub page: one of the account's own pets can go out on the lawn. This
// frame only says which pet joined or left; the page around it keeps the application informed, and the
// application closes the lawn ({velkoPlaza: true, kind: 'close'}) when it takes the pet back.
'use strict';

const lawn = { view: null, joined: null, closed: false };

function tell(kind, extra) {
  window.parent.postMessage(Object.assign({ velkoPlaza: true, kind }, extra || {}), location.origin);
}

function element(tag, options = {}, children = []) {
  const node = document.createElement(tag);
  if (options.text !== undefined) node.textContent = options.text;
  if (options.className) node.className = options.className;
  for (const [key, value] of Object.entries(options.attrs || {})) node.setAttribute(key, value);
  for (const child of children) if (child) node.appendChild(child);
  return node;
}

function picture(pet) {
  const outfit = encodeURIComponent(pet.outfit || 'natural');
  return element('img', { attrs: { alt: pet.name, src: `/nest/thumb/${pet.id}/${outfit}` } });
}

function join(pet) {
  lawn.joined = pet.id;
  lawn.closed = false;
  tell('join', { petId: pet.id });
  render();
}

function leave() {
  lawn.joined = null;
  tell('leave');
  render();
}

function render() {
  const root = document.getElementById('lawn');
  root.replaceChildren();
  const pets = (lawn.view && lawn.view.pets) || [];
  const joined = pets.find((pet) => pet.id === lawn.joined);
  if (joined) {
    const back = element('button', { text: '离开草坪', attrs: { type: 'button', 'data-act': 'leave' } });
    back.addEventListener('click', leave);
    root.appendChild(element('div', { className: 'grass' }, [picture(joined),
      element('div', { text: `${joined.name} 正在大草坪上晒太阳。` })]));
    root.appendChild(element('div', { className: 'row' }, [back]));
    return;
  }
  if (lawn.closed) root.appendChild(element('p', { className: 'meta', text: '宠物已经回到桌面上了。' }));
  if (!pets.length) {
    root.appendChild(element('p', { className: 'empty', text: '还没有能去草坪的宠物。' }));
    return;
  }
  root.appendChild(element('div', { className: 'cards' }, pets.map((pet) => {
    const go = element('button', { text: '去草坪', attrs: { type: 'button', 'data-act': 'join', 'data-id': pet.id } });
    go.addEventListener('click', () => join(pet));
    return element('div', { className: 'card' }, [picture(pet), element('div', { className: 'name', text: pet.name }), go]);
  })));
}

window.addEventListener('message', (event) => {
  if (event.origin !== location.origin || event.source !== window.parent) return;
  if (!event.data || event.data.velkoPlaza !== true || event.data.kind !== 'close') return;
  lawn.joined = null;
  lawn.closed = true;
  tell('closed');
  render();
});

async function load() {
  try {
    const reply = await fetch('/nest/view', { credentials: 'same-origin', cache: 'no-store' });
    if (reply.ok) lawn.view = await reply.json();
  } catch (error) {
    lawn.view = null;
  }
  render();
}

load();
