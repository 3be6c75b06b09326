// A work's page at the store: opened by the backend in the user's browser,
// else its address copied to the clipboard.
import { storeApi } from '../ipc/api';

// The address of a code's store page; `{code}` stands for the code.
let pageAddress = 'https://www.dlsite.com/maniax/work/=/product_id/{code}.html';

export function setStorePageAddress(template: string): void {
  if (template.includes('{code}')) pageAddress = template;
}

export function storePageAddress(code: string): string {
  return pageAddress.replace('{code}', encodeURIComponent(code));
}

export type OpenOutcome = 'opened' | 'copied' | 'failed';

export async function openStorePage(code: string): Promise<OpenOutcome> {
  try {
    await storeApi.open(code);
    return 'opened';
  } catch {
    // the backend could not open it: hand the address to the user
  }
  try {
    await navigator.clipboard.writeText(storePageAddress(code));
    return 'copied';
  } catch {
    return 'failed';
  }
}
