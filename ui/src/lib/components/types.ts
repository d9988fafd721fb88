import type { IconName } from './icons';

export interface SelectOption<V> {
	value: V;
	label: string;
}

export interface SegmentedOption {
	value: string;
	label: string;
	icon?: IconName;
}

export interface Column {
	key: string;
	label: string;
	/** Only "right" changes anything: amounts line up on the right. */
	align?: 'left' | 'right';
	/** A CSS width such as "22%". */
	width?: string;
}
