// Browsing by classification: the class tabs and the index of one kind.
import './classes.css';
export { CLASS_KINDS, filterEntries, readClassifications, useClassifications, type ClassEntry } from './classifications';
export { ClassIndex, openEntry, type ClassIndexProps } from './ClassIndex';
export { CLASS_LABELS, ClassTabs, currentClassKind } from './ClassTabs';
