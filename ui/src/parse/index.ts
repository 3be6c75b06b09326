// The filename-parsing dialog, its store and its host.
export { readParseAnswer, SHOWN_ROWS, type ParseAnswer, type ParsedRow } from './answer';
export { FilenameParseDialog, PATTERN_EXAMPLE, PATTERN_FIELDS, START_PATTERN, type FilenameParseDialogProps } from './FilenameParseDialog';
export { FilenameParseHost } from './FilenameParseHost';
export { parseDialogState, useParseDialogState, type ParseDialogState, type ParseRoot } from './parseDialogState';
