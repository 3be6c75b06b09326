// The metadata fill page.
export { FillPage, SUGGESTION_LIMIT } from './FillPage';
export { wholePercent } from './records';
