// The page "HotSync Extension Settings": the boxes, the beep switch and
// the logo of the control in the bag file, applied back into the file.
const base = '/props';
document.getElementById('beep').onclick = e => { e.preventDefault(); send(base, {op: 'beep'}); };
document.getElementById('loadlogo').onclick = () => send(base, {op: 'logo'});
document.getElementById('apply').onclick = () => send(base, {op: 'apply'});
document.getElementById('dlgok').onclick = () => send(base, {op: 'dlgok'});
document.getElementById('dlgcancel').onclick = () => send(base, {op: 'dlgcancel'});
document.addEventListener('keydown', e => dialogKey(e, base));
// The boxes show flpad's texts, but never over what a person types: the box
// that has the focus keeps its own text (flpad has it, key by key), and an
// answer to an earlier action, with a later one not yet answered, brings
// texts older than the last key sent, so the boxes wait for the last answer.
function showTexts(s) {
  s.texts.forEach((text, i) => {
    const input = document.getElementById('box' + i);
    if (input && document.activeElement !== input && input.value !== text) input.value = text;
  });
}
function show(s) {
  document.getElementById('caption').textContent = s.caption;
  document.getElementById('bag').textContent = s.bag;
  const boxes = document.getElementById('boxes');
  s.labels.forEach((label, i) => {
    let input = document.getElementById('box' + i);
    if (!input) {
      const row = el('div', undefined, {className: 'row'});
      row.appendChild(el('label', label, {className: 'line', htmlFor: 'box' + i}));
      input = el('input', undefined, {id: 'box' + i, size: 32, value: s.texts[i]});
      // The box takes no more than flpad keeps of a typed text.
      const limit = Number(s.limits[i]);
      if (limit > 0) input.maxLength = limit;
      input.oninput = e => send(base, {op: 'type', box: i, text: e.target.value});
      row.appendChild(input);
      boxes.appendChild(row);
    }
  });
  if (pending <= 1) showTexts(s);
  document.getElementById('beep').checked = s.beep;
  document.getElementById('logo').textContent = s.logoBytes ? 'Logo: ' + s.logoBytes + ' bytes' : 'No logo';
  document.getElementById('messages').textContent = s.messages.join('\n');
  showDialog(s.dialog, base);
}
load(base);
