// What both pages share: the relay, which sends actions to flpad one at a
// time, in order (data-pending on the body counts those not yet answered),
// and the file-name dialog as the state shows it.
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
  fetch(base + '/state?token=' + encodeURIComponent(token))
    .then(r => r.ok ? r.json().then(show) : r.text().then(t => showError(t)))
    .catch(e => showError(String(e)))
    .finally(() => setPending(-1));
}
function showError(t) { document.getElementById('messages').textContent = t; }
function el(tag, text, attrs) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  Object.assign(e, attrs || {});
  return e;
}
// Enter presses the dialog's Ok (or the question's OK) and Escape its
// Cancel, as in a dialog box; a focused button takes Enter itself.
function dialogKey(e, base) {
  if (document.getElementById('dialog').hidden || (e.key !== 'Enter' && e.key !== 'Escape')) return;
  if (e.key === 'Enter' && e.target.tagName === 'BUTTON') return;
  const asking = !document.getElementById('question').hidden;
  const id = e.key === 'Enter' ? (asking ? 'questionok' : 'dlgok')
                               : (asking ? 'questioncancel' : 'dlgcancel');
  e.preventDefault();
  const button = document.getElementById(id);
  if (!button.disabled) button.click();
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
  if (document.activeElement !== name || d.question) name.value = d.text;
  document.getElementById('dlgwhy').textContent = d.refusal;
  // The question waits for the person's answer; the dialog waits with it.
  const question = document.getElementById('question');
  question.hidden = !d.question;
  document.getElementById('questiontext').textContent = d.question || '';
  document.getElementById('questionok').onclick = () => send(base, {op: 'dlgquestion', answer: 'ok'});
  document.getElementById('questioncancel').onclick =
      () => send(base, {op: 'dlgquestion', answer: 'cancel'});
  name.disabled = !!d.question;
  document.getElementById('dlgcancel').disabled = !!d.question;
  document.getElementById('dlgok').disabled = !d.ok || !!d.question;
}
