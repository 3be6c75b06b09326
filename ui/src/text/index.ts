// Display text: repair of misread Japanese names, comparisons and formatters.
export { repairText } from './repairText';
export { foldForCompare, showsOriginalTitle } from './compare';
export { formatBytes, formatClock, formatDuration, formatLineTime, pathBaseName } from './formatters';
export { semanticTagName, type NamedTag } from './semanticTag';
