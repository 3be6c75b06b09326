// The main window's shell commands that the page is granted.
import { invokeCommand } from './invoke';

export const windowApi = {
  setTitle: (title: string) => invokeCommand<null>('plugin:window|set_title', { value: title }),
  isFullscreen: () => invokeCommand<boolean>('plugin:window|is_fullscreen'),
  setFullscreen: (on: boolean) => invokeCommand<null>('plugin:window|set_fullscreen', { value: on }),
  hide: () => invokeCommand<null>('plugin:window|hide'),
  // Whether a tray item is registered with a tray host: only then can a
  // hidden window be brought back.
  hasTray: () => invokeCommand<boolean>('plugin:window|has_tray'),
  // The program's version as the shell reports it.
  appVersion: () => invokeCommand<string>('plugin:app|version'),
};
