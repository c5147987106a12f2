// The thermal receipt of one message, printed on the receipt printer's paper width.
import { h } from './dom.js';
import { t, formatDate } from './i18n.js';
import { setting, numberSetting } from './context.js';

export function receiptLayout() {
  const clamp = (value, low, high, fallback) => (Number.isFinite(value) && value >= low && value <= high ? value : fallback);
  return {
    width: clamp(numberSetting('thermalWidth', 70), 20, 120, 70),
    top: clamp(numberSetting('thermalPaddingTop', 3), 0, 50, 3),
    right: clamp(numberSetting('thermalPaddingRight', 2), 0, 50, 2),
  };
}

function printReceipt(message) {
  const layout = receiptLayout();
  const receipt = document.getElementById('receipt');
  receipt.style.setProperty('--thermal-width', `${layout.width}mm`);
  receipt.style.setProperty('--thermal-top', `${layout.top}mm`);
  receipt.style.setProperty('--thermal-right', `${layout.right}mm`);
  receipt.replaceChildren(
    h('h3', {}, t('receiptTitle')),
    h('p', {}, `${t('receiptSystem')}: ${setting('SystemNumber', '0')}`),
    h('p', {}, formatDate(message.createdAt ?? Date.now())),
    h('p', {}, `${t('receiptTo')}: `, h('span', { dir: 'ltr' }, message.phone), message.name ? ` (${message.name})` : ''),
    h('p', {}, `${t('receiptStatus')}: ${t(message.status)}`),
    h('hr'),
    h('p', { class: 'receipt-text' }, message.text));
  let page = document.getElementById('receipt-page');
  if (!page) {
    page = h('style', { id: 'receipt-page' });
    document.head.append(page);
  }
  page.textContent = `@page { size: ${layout.width}mm auto; margin: 0; }`;
  document.body.classList.add('print-receipt');
  const done = () => document.body.classList.remove('print-receipt');
  window.addEventListener('afterprint', done, { once: true });
  window.print();
  setTimeout(done, 1000);
}

export { printReceipt };
