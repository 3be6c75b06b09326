// The tags of an item and the user's decisions on suggested ones.
import './tags.css';
export { TagDecisionChip, type ItemTag, type TagDecisionChipProps } from './TagDecisionChip';
