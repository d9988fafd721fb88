// Looks at what is on screen in the main window's two sizes (its start size and its minimum) and in both
// themes: nothing may stick out of the window, need a sideways scroll or be cut off by its box. The
// screenshots are written to the output folder when a check fails, and always when TARVEL_SCREENSHOTS
// names a folder, to look at them by eye.
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

export const WINDOW_SIZES = [
	{ width: 1100, height: 720 },
	{ width: 800, height: 520 }
];
const THEMES = ['light', 'dark'];
const FAILURE_FOLDER = join(process.cwd(), 'output');

/** Runs in the page: what spills over, inside the topmost open dialog or else the whole window. */
function findOverflow() {
	const dialogs = [...document.querySelectorAll('dialog[open]')];
	const scope = dialogs.at(-1) ?? document.body;
	const describe = (element) => {
		const text = (element.getAttribute('aria-label') ?? element.textContent ?? '').trim().replace(/\s+/g, ' ');
		const classes = typeof element.className === 'string' && element.className ? `.${element.className.trim().split(/\s+/).join('.')}` : '';
		return `<${element.localName}${classes}> "${text.slice(0, 40)}"`;
	};
	const problems = [];
	for (const element of [scope, ...scope.querySelectorAll('*')]) {
		if (element.getClientRects().length === 0 || element.closest('svg') !== null) continue;
		const box = element.getBoundingClientRect();
		if (box.width <= 1 || box.height <= 1) continue;
		if (box.right > window.innerWidth + 1 || box.left < -1) problems.push(`${describe(element)} sticks out of the window`);
		// A field whose text is longer than the field scrolls within it by nature.
		if (['input', 'select', 'textarea'].includes(element.localName)) continue;
		const style = getComputedStyle(element);
		if (style.overflowX !== 'visible' && element.scrollWidth > element.clientWidth + 1) {
			problems.push(`${describe(element)} needs a sideways scroll`);
		}
		if (style.overflowY === 'hidden' && element.scrollHeight > element.clientHeight + 1) {
			problems.push(`${describe(element)} cuts off its content`);
		}
	}
	return problems;
}

/**
 * Checks the screen as it is now in every size and theme, then returns the page to the start size in
 * the light theme. `name` names the screenshots.
 */
export async function checkLayout(page, name) {
	const failures = [];
	const shots = [];
	// The pointer would leave a hover on whatever lies under it after a resize.
	await page.mouse.move(0, 0);
	for (const size of WINDOW_SIZES) {
		for (const colorScheme of THEMES) {
			await page.setViewportSize(size);
			// Without motion the theme's colours are in place at once, not half way through a transition.
			await page.emulateMedia({ colorScheme, reducedMotion: 'reduce' });
			// Let the layout settle after the resize.
			await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
			const label = `${name}-${size.width}x${size.height}-${colorScheme}`;
			shots.push({ label, png: await page.screenshot() });
			const problems = await page.evaluate(findOverflow);
			if (problems.length > 0) failures.push(`${label}:\n  ${[...new Set(problems)].slice(0, 8).join('\n  ')}`);
		}
	}
	await page.setViewportSize(WINDOW_SIZES[0]);
	await page.emulateMedia({ colorScheme: 'light', reducedMotion: 'no-preference' });

	const folder = process.env.TARVEL_SCREENSHOTS || (failures.length > 0 ? FAILURE_FOLDER : null);
	if (folder) {
		await mkdir(folder, { recursive: true });
		for (const { label, png } of shots) await writeFile(join(folder, `${label}.png`), png);
	}
	assert.deepEqual(failures, [], `the layout spills over (screenshots in ${folder}):\n${failures.join('\n')}`);
}
