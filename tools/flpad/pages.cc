/*
 * Builds flpad's three pages as complete HTML strings, made anew on each call. The ink page and
 * the props page each splice in one shared style sheet and one shared block (the file dialog, the
 * messages line and the relay script), then append a script of their own. That script wires the
 * page's controls to send() and defines show(), which the relay calls with each state the server
 * returns. Every request the pages make carries the token read from their own query string, and
 * the index page passes that token on to the links it builds.
 */
#include "tools/flpad/pages.h"

#include <string_view>

namespace fl::flpad {
namespace {

// The relay shared by both pages: actions go out one at a time, in order;
// data-pending on the body counts those not yet answered.
constexpr std::string_view kRelayScript = R"JS(
const token = new URLSearchParams(location.search).get('token') || '';
let queue = Promise.resolve();
let pending = 0;
function setPending(d) { pending += d; document.body.dataset.pending = pending; }
function send(base, fields) {
  setPending(1);
  queue = queue.then(() => fetch(base + '/act?token=' + encodeURIComponent(token), {
      method: 'POST', body: new URLSearchParams(fields)}))
    .then(r => r.ok ? r.json().then(show) : r.text().then(t => showError(t)))
    .catch(e => showError(String(e)))
    .finally(() => setPending(-1));
}
function load(base) {
  setPending(1);
  fetch(base + '/state?token=' + encodeURIComponent(token)).then(r => r.json()).then(show)
    .finally(() => setPending(-1));
}
function showError(t) { document.getElementById('messages').textContent = t; }
function el(tag, text, attrs) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  Object.assign(e, attrs || {});
  return e;
}
function showDialog(d, base) {
  const box = document.getElementById('dialog');
  box.hidden = !d.open;
  if (!d.open) return;
  document.getElementById('dlgdir').textContent = d.drive + '  ' + d.dir;
  const folders = document.getElementById('dlgfolders');
  folders.replaceChildren();
  for (const f of ['..'].concat(d.folders)) {
    const li = el('li', f, {className: 'folder'});
    li.dataset.name = f;
    li.ondblclick = () => send(base, {op: 'dlgdir', name: f});
    folders.appendChild(li);
  }
  const files = document.getElementById('dlgfiles');
  files.replaceChildren();
  d.files.forEach((f, i) => {
    const li = el('li', f, {className: i === d.selected ? 'file selected' : 'file'});
    li.dataset.name = f;
    li.onclick = () => send(base, {op: 'dlgfile', name: f});
    files.appendChild(li);
  });
  const name = document.getElementById('dlgname');
  name.readOnly = !d.save;
  if (document.activeElement !== name) name.value = d.text;
  document.getElementById('dlgok').disabled = !d.ok;
}
)JS";

// Base rules spliced inside each page's style element. Each page appends its own rules after these
// and then closes the element, so this text must stay plain CSS with no closing tag.
constexpr std::string_view kStyle = R"CSS(
body { font: 13px sans-serif; margin: 12px; }
.row { margin: 4px 0; }
#dialog { border: 2px solid #000080; padding: 6px; width: 420px; background: #c0c0c0; }
#dialog ul { list-style: none; margin: 0; padding: 2px; height: 120px; overflow-y: auto;
             background: #fff; border: 1px solid #808080; width: 190px; display: inline-block;
             vertical-align: top; }
#dialog li.selected { background: #000080; color: #fff; }
#messages { color: #800000; white-space: pre-line; }
)CSS";

// The file dialog and the messages line both pages show, then the opening
// of the page's script with the relay in it.
std::string DialogAndRelay() {
  // The returned text ends inside an open script element, right after the relay script. Each
  // caller must append its page script and close the element with </script>. The page script
  // declares show as a function, and that declaration is hoisted, so the relay's calls to show
  // resolve to it. The relay leaves the dialog's Ok and Cancel buttons unwired; each page sets
  // their handlers, sending dlgok and dlgcancel to its own base path. In showDialog the folder
  // list always starts with '..', and the name field is read-only unless the dialog saves.
  return std::string(R"HTML(<div id="dialog" hidden>
<div><b>Select Picture</b></div>
<div id="dlgdir"></div>
<ul id="dlgfolders"></ul> <ul id="dlgfiles"></ul>
<div class="row"><input id="dlgname" size="40"></div>
<div class="row"><button id="dlgok">Ok</button> <button id="dlgcancel">Cancel</button></div>
</div>
<div id="messages"></div>
<script>)HTML") + std::string(kRelayScript);
}

}  // namespace

// The start page: two links, one to the ink pad and one to the settings page.
std::string IndexPage() {
  // The links' targets are set by script so that each carries this page's token, URL-encoded. With
  // no token in the query string, both links get an empty one.
  return std::string(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>flpad</title></head><body>
<h1>flpad</h1>
<ul>
<li><a id="inklink" href="#">The ink pad</a></li>
<li><a id="propslink" href="#">HotSync Extension Settings</a></li>
</ul>
<script>
const t = encodeURIComponent(new URLSearchParams(location.search).get('token') || '');
document.getElementById('inklink').href = '/ink?token=' + t;
document.getElementById('propslink').href = '/props?token=' + t;
</script></body></html>
)HTML");
}

// The ink pad page. The pad and the colour board are images the server renders, and each mouse
// action on them and each control change is sent as one queued action. setValue leaves a focused
// field alone, so an arriving state does not overwrite what the person is typing.
std::string InkPage() {
  // Pad coordinates are divided by scale 2 without rounding, so a click at offsetX 101 sends x
  // 50.5, while board coordinates are floored (101 becomes 50). buttonBit maps the DOM button
  // numbers 0, 2 and 1 to 1, 2 and 4, the same bits that e.buttons & 7 gives during moves. Each
  // show reloads the pad image with n incremented, so every state gets a fresh URL; the board
  // image is loaded only once. mouseup records the pointer's page position, where the menu then
  // opens, and Escape sends dismiss only while the menu is shown.
  return std::string(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Ink pad</title>
<style>)HTML") + std::string(kStyle) + std::string(R"HTML(
#pad, #board { image-rendering: pixelated; border: 1px solid #808080; cursor: crosshair; }
#menu { border: 1px solid #000; background: #fff; position: absolute; padding: 2px; }
#menu button { display: block; width: 100%; text-align: left; }
.sample { display: inline-block; width: 20px; height: 14px; border: 1px solid #000;
          vertical-align: middle; }
</style></head><body data-pending="0">
<div class="row">
<img id="pad" width="320" height="320" draggable="false" alt="ink pad">
<img id="board" width="286" height="238" draggable="false" alt="colour board" hidden>
</div>
<div id="tools">
<div class="row">
<label><input type="radio" name="tool" id="tool1" value="1">Line</label>
<label><input type="radio" name="tool" id="tool2" value="2">Pencil</label>
<label><input type="radio" name="tool" id="tool3" value="3">Eraser</label>
<label><input type="radio" name="tool" id="tool4" value="4">Box</label>
<label><input type="radio" name="tool" id="tool5" value="5">Circle</label>
<label><input type="checkbox" id="fill">Fill</label>
</div>
<div class="row">
Line <input id="linetext" size="3">
Eraser <input id="erasertext" size="3">
<label><input type="checkbox" id="colorcheck">Color</label>
<button id="colorbutton">Colors</button>
<span class="sample" id="fore"></span><span class="sample" id="back"></span>
</div>
<div class="row">
Size <input id="imgsize0" size="3"> x <input id="imgsize1" size="3">
<button id="apply">Apply</button>
</div>
</div>
<div id="menu" hidden>
<button id="menuload">Load...</button>
<button id="menusave">Save As...</button>
<button id="menutools">Show Tools</button>
</div>
)HTML") + DialogAndRelay() + std::string(R"HTML(
const base = '/ink';
const pad = document.getElementById('pad');
const board = document.getElementById('board');
const scale = 2;
let shown = 0;
function buttonBit(b) { return b === 0 ? 1 : b === 2 ? 2 : b === 1 ? 4 : 0; }
function at(e) { return {x: e.offsetX / scale, y: e.offsetY / scale}; }
pad.addEventListener('contextmenu', e => e.preventDefault());
board.addEventListener('contextmenu', e => e.preventDefault());
pad.addEventListener('mousedown', e => {
  e.preventDefault(); const p = at(e); send(base, {op: 'down', b: buttonBit(e.button), x: p.x, y: p.y});
});
pad.addEventListener('mousemove', e => {
  const p = at(e); send(base, {op: 'move', b: e.buttons & 7, x: p.x, y: p.y});
});
pad.addEventListener('mouseup', e => {
  const p = at(e); send(base, {op: 'up', b: buttonBit(e.button), x: p.x, y: p.y});
  window.menuX = e.pageX; window.menuY = e.pageY;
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
document.getElementById('menuload').onclick = () => send(base, {op: 'menu', item: 'load'});
document.getElementById('menusave').onclick = () => send(base, {op: 'menu', item: 'save'});
document.getElementById('menutools').onclick = () => send(base, {op: 'menu', item: 'tools'});
document.addEventListener('keydown', e => {
  if (e.key === 'Escape' && !document.getElementById('menu').hidden) send(base, {op: 'dismiss'});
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
  if (s.menuOpen) { menu.style.left = (window.menuX || 0) + 'px'; menu.style.top = (window.menuY || 0) + 'px'; }
  pad.style.cursor = s.hourglass ? 'wait' : 'crosshair';
  document.getElementById('messages').textContent = s.messages.join('\n');
  showDialog(s.dialog, base);
  pad.src = base + '/pad.png?token=' + encodeURIComponent(token) + '&n=' + (++shown);
}
board.src = base + '/board.png?token=' + encodeURIComponent(token);
load(base);
</script></body></html>
)HTML");
}

// The HotSync Extension Settings page: a caption, one row per labelled text box, the beep
// checkbox, a logo line and Apply.
std::string PropsPage() {
  // Text boxes are created once per index, on the first state that lists them. Later states
  // replace a box's value only when it differs, and never change its label. The beep click is
  // cancelled, so the checkbox shows only the state's beep value and not the browser's own toggle.
  // A logoBytes of 0 shows 'No logo'. The size inputs of the ink page send on every keystroke, as
  // the boxes here do.
  return std::string(R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>HotSync Extension Settings</title>
<style>)HTML") + std::string(kStyle) + std::string(R"HTML(
#page { background: #c0c0c0; padding: 8px; width: 460px; }
#page label.line { display: inline-block; width: 170px; }
</style></head><body data-pending="0">
<div id="page">
<div><b id="caption"></b> <span id="bag"></span></div>
<div id="boxes"></div>
<div class="row"><label><input type="checkbox" id="beep">HeBeep</label>
<span id="logo"></span> <button id="loadlogo">Load Logo</button></div>
<div class="row"><button id="apply">Apply</button></div>
</div>
)HTML") + DialogAndRelay() + std::string(R"HTML(
const base = '/props';
document.getElementById('beep').onclick = e => { e.preventDefault(); send(base, {op: 'beep'}); };
document.getElementById('loadlogo').onclick = () => send(base, {op: 'logo'});
document.getElementById('apply').onclick = () => send(base, {op: 'apply'});
document.getElementById('dlgok').onclick = () => send(base, {op: 'dlgok'});
document.getElementById('dlgcancel').onclick = () => send(base, {op: 'dlgcancel'});
function show(s) {
  document.getElementById('caption').textContent = s.caption;
  document.getElementById('bag').textContent = s.bag;
  const boxes = document.getElementById('boxes');
  s.labels.forEach((label, i) => {
    let input = document.getElementById('box' + i);
    if (!input) {
      const row = el('div', undefined, {className: 'row'});
      row.appendChild(el('label', label, {className: 'line', htmlFor: 'box' + i}));
      input = el('input', undefined, {id: 'box' + i, size: 32});
      input.oninput = e => send(base, {op: 'type', box: i, text: e.target.value});
      row.appendChild(input);
      boxes.appendChild(row);
    }
    if (input.value !== s.texts[i]) input.value = s.texts[i];
  });
  document.getElementById('beep').checked = s.beep;
  document.getElementById('logo').textContent = s.logoBytes ? 'Logo: ' + s.logoBytes + ' bytes' : 'No logo';
  document.getElementById('messages').textContent = s.messages.join('\n');
  showDialog(s.dialog, base);
}
load(base);
</script></body></html>
)HTML");
}

}  // namespace fl::flpad
