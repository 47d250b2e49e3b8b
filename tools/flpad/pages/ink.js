// The ink pad's page: every pointer, option, text, menu and dialog action
// goes to flpad; the page shows the state and the pad picture it answers.
const base = '/ink';
const pad = document.getElementById('pad');
const board = document.getElementById('board');
// The pad and the board are shown at twice their size; the pad's size is
// the control's (10 to 160 pixels each way), so a point is turned into the
// pad pixel under it by the size the pad has now.
const scale = 2;
let padWidth = 160, padHeight = 160;
let shown = 0;
function buttonBit(b) { return b === 0 ? 1 : b === 2 ? 2 : b === 1 ? 4 : 0; }
function at(e) {
  return {x: Math.floor(e.offsetX * padWidth / pad.clientWidth),
          y: Math.floor(e.offsetY * padHeight / pad.clientHeight)};
}
pad.addEventListener('contextmenu', e => e.preventDefault());
board.addEventListener('contextmenu', e => e.preventDefault());
pad.addEventListener('mousedown', e => {
  e.preventDefault(); const p = at(e); send(base, {op: 'down', b: buttonBit(e.button), x: p.x, y: p.y});
});
pad.addEventListener('mousemove', e => {
  const p = at(e); send(base, {op: 'move', b: e.buttons & 7, x: p.x, y: p.y});
});
// The popup menu opens where the button was released; the place is kept
// for the tab, so a reload with the menu open shows it there again. With no
// place known the menu opens over the pad.
pad.addEventListener('mouseup', e => {
  const p = at(e); send(base, {op: 'up', b: buttonBit(e.button), x: p.x, y: p.y});
  sessionStorage.setItem('flpadMenu', JSON.stringify({x: e.pageX, y: e.pageY}));
});
function menuPlace() {
  try {
    const kept = JSON.parse(sessionStorage.getItem('flpadMenu'));
    if (kept && Number.isFinite(kept.x) && Number.isFinite(kept.y)) return kept;
  } catch (e) {}
  const r = pad.getBoundingClientRect();
  return {x: r.left + window.scrollX + 8, y: r.top + window.scrollY + 8};
}
// The menu at its place, kept inside the view: where it would cross the
// right or the bottom edge it opens to the left of or above the point, and
// it never starts beyond the left or the top edge.
function placeMenu(menu) {
  const place = menuPlace();
  const view = document.documentElement;
  const left = window.scrollX, top = window.scrollY;
  const right = left + view.clientWidth, bottom = top + view.clientHeight;
  let x = place.x, y = place.y;
  if (x + menu.offsetWidth > right) x = Math.min(x - menu.offsetWidth, right - menu.offsetWidth);
  if (y + menu.offsetHeight > bottom) y = Math.min(y - menu.offsetHeight, bottom - menu.offsetHeight);
  menu.style.left = Math.max(left, x) + 'px';
  menu.style.top = Math.max(top, y) + 'px';
}
window.addEventListener('resize', () => {
  const menu = document.getElementById('menu');
  if (!menu.hidden) placeMenu(menu);
});
function boardMove(e, buttons) {
  send(base, {op: 'boardmove', b: buttons & 7, x: Math.floor(e.offsetX / scale),
              y: Math.floor(e.offsetY / scale)});
}
board.addEventListener('mousedown', e => { e.preventDefault(); boardMove(e, e.buttons); });
board.addEventListener('mousemove', e => boardMove(e, e.buttons));
for (let t = 1; t <= 5; t++) {
  document.getElementById('tool' + t).onclick = () => send(base, {op: 'tool', t: t});
}
document.getElementById('fill').onclick = () => send(base, {op: 'fill'});
document.getElementById('colorcheck').onclick = () => send(base, {op: 'colorcheck'});
document.getElementById('colorbutton').onclick = () => send(base, {op: 'colorbutton'});
document.getElementById('linetext').onchange = e => send(base, {op: 'linetext', text: e.target.value});
document.getElementById('erasertext').onchange = e => send(base, {op: 'erasertext', text: e.target.value});
document.getElementById('imgsize0').oninput = e => send(base, {op: 'imgsize', i: 0, text: e.target.value});
document.getElementById('imgsize1').oninput = e => send(base, {op: 'imgsize', i: 1, text: e.target.value});
document.getElementById('apply').onclick = () => send(base, {op: 'apply'});
document.getElementById('clear').onclick = () => send(base, {op: 'erase'});
document.getElementById('menuload').onclick = () => send(base, {op: 'menu', item: 'load'});
document.getElementById('menusave').onclick = () => send(base, {op: 'menu', item: 'save'});
document.getElementById('menutools').onclick = () => send(base, {op: 'menu', item: 'tools'});
document.addEventListener('keydown', e => {
  if (e.key === 'Escape' && !document.getElementById('menu').hidden) send(base, {op: 'dismiss'});
  dialogKey(e, base);
});
document.getElementById('dlgname').oninput = e => send(base, {op: 'dlgtype', text: e.target.value});
document.getElementById('dlgok').onclick = () => send(base, {op: 'dlgok'});
document.getElementById('dlgcancel').onclick = () => send(base, {op: 'dlgcancel'});
function setValue(id, v) {
  const e = document.getElementById(id);
  if (document.activeElement !== e) e.value = v;
}
function show(s) {
  document.getElementById('tool' + s.tool).checked = true;
  document.getElementById('tools').hidden = !s.toolsShown;
  document.getElementById('fill').checked = s.fill;
  document.getElementById('colorcheck').checked = s.colorChecked;
  setValue('linetext', s.lineText);
  setValue('erasertext', s.eraserText);
  setValue('imgsize0', s.imgSize0);
  setValue('imgsize1', s.imgSize1);
  document.getElementById('fore').style.background = s.foreColor;
  document.getElementById('back').style.background = s.backColor;
  document.body.dataset.drawColor = s.drawColor;
  document.body.dataset.eraseColor = s.eraseColor;
  board.hidden = !s.paletteShown;
  const menu = document.getElementById('menu');
  menu.hidden = !s.menuOpen;
  if (s.menuOpen) placeMenu(menu);
  pad.style.cursor = s.hourglass ? 'wait' : 'crosshair';
  document.getElementById('nodraw').hidden = s.canDraw;
  padWidth = s.padWidth;
  padHeight = s.padHeight;
  pad.width = padWidth * scale;
  pad.height = padHeight * scale;
  document.getElementById('messages').textContent = s.messages.join('\n');
  showDialog(s.dialog, base);
  // The picture is asked for once the last action sent is answered: moves
  // that come faster than flpad answers them bring one picture, not one
  // each, on the connection the browser keeps.
  if (pending <= 1) pad.src = base + '/pad.png?token=' + encodeURIComponent(token) + '&n=' + (++shown);
}
pad.onerror = () => showError('The pad picture cannot be shown: flpad does not answer.');
board.src = base + '/board.png?token=' + encodeURIComponent(token);
load(base);
