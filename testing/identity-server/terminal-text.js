// Text from a request as the service prints it on a terminal: control
// characters (C0, DEL, C1), line and paragraph separators and the invisible
// format characters that reorder or hide text are written as escapes
// ("\x1b", "\u202e"), and so is the backslash, so that what is shown is
// exactly what was sent and cannot move the cursor, retitle the window or
// fake a line.

const escaped = /[\\\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u2028-\u202e\u2060-\u206f\ufeff\ufff9-\ufffb]/gu;

function escape(character) {
  if (character === '\\') return '\\\\';
  const unit = character.charCodeAt(0);
  return unit <= 0xff ? `\\x${unit.toString(16).padStart(2, '0')}` : `\\u${unit.toString(16).padStart(4, '0')}`;
}

export function terminalText(text) {
  return String(text).replace(escaped, escape);
}
