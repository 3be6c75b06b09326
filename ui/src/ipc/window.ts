// The main window's shell commands that the page is granted.
import { invokeCommand } from './invoke';

export const windowApi = {
  setTitle: (title: string) => invokeCommand<null>('plugin:window|set_title', { value: title }),
};
