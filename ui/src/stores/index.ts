// The interface's shared state outside the query cache.
export * from './viewStore';
export * from './pickStore';
export { appendPicks, invertPicks, limitPicks, rangeBetween, unsubtitledVisible } from './picks';
