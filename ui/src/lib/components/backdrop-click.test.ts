import { describe, expect, it } from 'vitest';
import { BackdropClick } from './backdrop-click';

const dialog = new EventTarget();
const field = new EventTarget();

describe('BackdropClick', () => {
	// The click itself is aimed at the dialog element in each case, as the browser aims it.
	it.each([
		{ name: 'pressed and released on the backdrop', press: dialog, release: dialog, detail: 1, closes: true },
		{ name: 'pressed in the panel and released outside it', press: field, release: dialog, detail: 1, closes: false },
		{ name: 'pressed outside the panel and released in it', press: dialog, release: field, detail: 1, closes: false },
		{ name: 'the second click of a double click', press: dialog, release: dialog, detail: 2, closes: false }
	])('a click $name closes: $closes', ({ press, release, detail, closes }) => {
		const backdrop = new BackdropClick(() => dialog);
		backdrop.pressed({ target: press, detail });
		backdrop.released({ target: release, detail });
		expect(backdrop.closes({ target: dialog, detail })).toBe(closes);
	});

	it('a press counts for one click only, and none made before the dialog opened', () => {
		const backdrop = new BackdropClick(() => dialog);
		const click = { target: dialog, detail: 1 };
		backdrop.pressed(click);
		backdrop.released(click);
		expect(backdrop.closes(click)).toBe(true);
		expect(backdrop.closes(click)).toBe(false);

		backdrop.pressed(click);
		backdrop.forget();
		backdrop.released(click);
		expect(backdrop.closes(click)).toBe(false);
	});
});
