// The page's modal questions and error boxes. Inside the host they are native dialogs, which
// answer asynchronously; window.confirm would answer a Promise there, always truthy.

import { isInHost, messageDialog } from '../api/host';

export async function showError(title: string, text: string): Promise<void> {
  if (!isInHost()) {
    alert(`${title}\n\n${text}`);
    return;
  }
  try {
    await messageDialog(text, { title, kind: 'error' });
  } catch (error) {
    console.error(title, text, error);
  }
}

/** True when the OK button was chosen. */
export async function confirmWarning(
  title: string,
  text: string,
  ok: string,
  cancel: string,
): Promise<boolean> {
  if (!isInHost()) return confirm(`${title}\n\n${text}`);
  try {
    const answer = await messageDialog(text, { title, kind: 'warning', buttons: [ok, cancel] });
    return answer === ok || answer === 'Ok' || answer === 'OK' || answer === 'Yes';
  } catch {
    return false;
  }
}
