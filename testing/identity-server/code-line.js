// The line the service prints for each one-time code it "sends" when it runs
// for a person at a terminal: the identifier masked as the application's
// account pane masks it, and escaped (terminal-text.js): an identifier is
// whatever the request sent.
import { terminalText } from './terminal-text.js';

function maskedIdentifier({ type, value }) {
  if (type === 'email') {
    const parts = value.split('@').filter((part) => part !== '');
    if (parts.length === 0) return value;
    const local = Array.from(parts[0]);
    const hidden = Math.max(0, local.length - 2);
    return `${local[0]}${'*'.repeat(hidden)}${local[local.length - 1]}@${parts[parts.length - 1]}`;
  }
  const phone = Array.from(value);
  if (phone.length < 5) return value;
  return `${phone.slice(0, 3).join('')}${'*'.repeat(phone.length - 5)}${phone.slice(-2).join('')}`;
}

export function codeLine(identifier, code) {
  return `Code for ${terminalText(maskedIdentifier(identifier))}: ${code}`;
}
