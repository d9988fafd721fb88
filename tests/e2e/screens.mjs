// What the tests do on the page, in the words of the screen.
import assert from 'node:assert/strict';

/** Fills and submits the sign-in card; `remember` leaves the box as it is when not given. */
export async function signIn(page, username, password, { remember } = {}) {
	await typeKeyByKey(page.getByLabel('Usuario'), username);
	await typeKeyByKey(page.getByLabel('Contraseña', { exact: true }), password);
	if (remember !== undefined) await page.getByLabel('Mantener sesión abierta').setChecked(remember);
	await page.getByRole('button', { name: 'Ingresar' }).click();
}

/** A new page of `browser` on the program's start address, signed in as `user`. */
export async function signedInPage(browser, program, user) {
	const page = await browser.newPage();
	await page.goto(program.url);
	await signIn(page, user.username, user.password, { remember: false });
	await navigation(page).waitFor();
	return page;
}

export function navigation(page) {
	return page.getByRole('navigation', { name: 'Secciones' });
}

/** The labels of the navigation column once it is on screen. */
export async function navigationLabels(page) {
	const nav = navigation(page);
	await nav.waitFor();
	return (await nav.getByRole('link').allTextContents()).map((text) => text.trim());
}

export function signInHeading(page) {
	return page.getByRole('heading', { name: 'Iniciar sesión' });
}

export const CASHIER_NAVIGATION = ['Inicio', 'Vender', 'Ventas', 'Clientes', 'Caja', 'Ajustes'];
export const ADMIN_NAVIGATION = ['Inicio', 'Ventas', 'Productos', 'Inventario', 'Compras', 'Reportes', 'Usuarios', 'Ajustes'];

/** The page shows money with the locale's blank after the sign; the tests read it without blanks. */
export const compact = (text) => (text ?? '').replace(/\s/g, '');

/** Waits until the locator's text, read without blanks, is `expected`. */
export async function waitForCompactText(locator, expected, timeout = 5000) {
	const deadline = Date.now() + timeout;
	let seen;
	for (;;) {
		seen = compact(await locator.textContent({ timeout }));
		if (seen === expected) return;
		if (Date.now() > deadline) assert.fail(`expected "${expected}", the page shows "${seen}"`);
		await new Promise((resolve) => setTimeout(resolve, 50));
	}
}

/** Moves inside the page without reloading it, as a link of the page would. */
export async function goTo(page, path) {
	await page.evaluate((target) => {
		const link = document.createElement('a');
		link.href = target;
		document.body.append(link);
		link.click();
		link.remove();
	}, path);
	await page.waitForURL((url) => url.pathname === path);
}

/** Signs out on the settings page and signs in again as `user`. */
export async function signOutAndIn(page, user) {
	await goTo(page, '/ajustes');
	await page.getByRole('button', { name: 'Cerrar sesión' }).click();
	await signInHeading(page).waitFor();
	await signIn(page, user.username, user.password, { remember: false });
	await navigation(page).waitFor();
}

export const toast = (page, text) => page.locator('.toast').filter({ hasText: text }).first();

/**
 * Waits until every notice has gone by itself, so that a notice the test waits for next is surely a new
 * one, and no notice's "×" lies over a button the test presses.
 */
export async function waitForNoticesGone(page) {
	await page.waitForFunction(() => document.querySelectorAll('.toast').length === 0, null, { timeout: 15_000 });
}

/**
 * Fails unless the middle of the element is what the user sees and can press there: not covered by
 * another element or a dialog's backdrop, and not cut off by a scrolling box.
 */
export async function assertOnTop(locator, what) {
	const onTop = await locator.evaluate((element) => {
		const box = element.getBoundingClientRect();
		const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
		return hit !== null && element.contains(hit);
	});
	assert.ok(onTop, `${what} is hidden behind something else`);
}

/** Whether the element's text is drawn in the theme's danger colour. */
export function inDangerColour(locator) {
	return locator.evaluate((element) => {
		const probe = document.createElement('span');
		probe.style.color = 'var(--danger)';
		document.body.append(probe);
		const danger = getComputedStyle(probe).color;
		probe.remove();
		return getComputedStyle(element).color === danger;
	});
}

/** Whether the element has the keyboard focus, and which part of its text is selected. */
export function focusAndSelection(locator) {
	return locator.evaluate((element) => ({
		focused: element === document.activeElement,
		selected: element.value?.slice(element.selectionStart ?? 0, element.selectionEnd ?? 0) ?? ''
	}));
}

/**
 * Replaces what the field holds as a person does, with real key events: clicks into it, selects all of it,
 * erases it and types `text` one key at a time. Answers what the field then shows.
 */
export async function typeKeyByKey(field, text) {
	await field.click();
	const keyboard = field.page().keyboard;
	await keyboard.press('Control+A');
	await keyboard.press('Backspace');
	await keyboard.type(text);
	return field.inputValue();
}

/**
 * Types a date into a date field as a person does: clicks its first part and types the parts in the order
 * the field shows them. Headless Chromium shows them as month, day and year ("01/31/2024") whatever the
 * page's locale.
 */
export async function typeDate(field, text) {
	const firstPart = await field.evaluate((input) => {
		const style = getComputedStyle(input);
		return { x: parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) + 4, y: input.clientHeight / 2 };
	});
	await field.click({ position: firstPart });
	await field.page().keyboard.type(text);
}

const NAMED_KEYS = { Enter: { code: 13, text: '\r' }, Escape: { code: 27 }, Tab: { code: 9 }, F9: { code: 120 } };
const PUNCTUATION = { ',': { code: 'Comma', windowsVirtualKeyCode: 188 } };

/** When each page's last key stamped by `keyBurst` was made, in seconds. */
const lastStamps = new WeakMap();
/**
 * Keys typed one after another at a scanner's pace are one typing; separate typings are further apart than
 * the longest hold-up a busy machine may put inside a scan (500 ms), or the next scan would join the keys
 * typed before it.
 */
const BETWEEN_TYPINGS_S = 0.6;

/**
 * Sends `keys` (names such as 'Escape' and 'Enter', or single characters) as real key events at a
 * scanner's pace: each is handed to the browser without waiting for the page to handle the one before,
 * so nothing the page does between two keys in a later turn (a dialog's close event) can come first.
 * With `keyGapMs`, each key carries its own time stamp that many ms after the one before, as the keyboard
 * made it, whenever the page gets it; a list gives each key's gap after the one before (a scan that a busy
 * machine paused once, a person's keys and then a scan). Such a typing is stamped a while after the one
 * before it, as a person's hands or the next scan come; with `atOnce`, it follows what the test did just
 * before (a click) at once instead, its first key stamped when it is asked for. With `sendGapMs`, the keys
 * are handed over that many ms apart, as a busy page gets them.
 */
export async function keyBurst(page, keys, { keyGapMs, sendGapMs = 0, atOnce = false } = {}) {
	const gaps = typeof keyGapMs === 'number' ? keys.slice(1).map(() => keyGapMs) : keyGapMs;
	const stamps = gaps === undefined ? [] : await typingStamps(page, gaps, atOnce);
	const presses = keys.map((key, index) => {
		const named = NAMED_KEYS[key];
		const code = named ? key : /\d/.test(key) ? `Digit${key}` : `Key${key.toUpperCase()}`;
		const base = { key, code, windowsVirtualKeyCode: named ? named.code : key.toUpperCase().charCodeAt(0), ...PUNCTUATION[key] };
		if (stamps.length > 0) base.timestamp = stamps[index];
		const text = named ? named.text : key;
		return [{ ...base, type: text ? 'keyDown' : 'rawKeyDown', text }, { ...base, type: 'keyUp' }];
	});
	const session = await page.context().newCDPSession(page);
	const send = (event) => session.send('Input.dispatchKeyEvent', event);
	try {
		if (sendGapMs === 0) {
			await Promise.all(presses.flat().map(send));
			return;
		}
		for (const [index, press] of presses.entries()) {
			if (index > 0) await new Promise((resolve) => setTimeout(resolve, sendGapMs));
			await Promise.all(press.map(send));
		}
	} finally {
		await session.detach();
	}
}

/**
 * Time stamps, in seconds, of keys `gapsMs` apart (one gap fewer than keys), the last made now. A typing
 * that would start too soon after the one before (or, `atOnce`, before it was asked for) waits its time
 * instead, so that stamps never run ahead of the clock.
 */
async function typingStamps(page, gapsMs, atOnce) {
	const span = gapsMs.reduce((sum, gap) => sum + gap, 0) / 1000;
	const lastEnd = lastStamps.get(page) ?? 0;
	const earliestStart = atOnce ? Math.max(lastEnd, Date.now() / 1000) : lastEnd + BETWEEN_TYPINGS_S;
	const earliestEnd = earliestStart + span;
	const wait = earliestEnd - Date.now() / 1000;
	if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait * 1000));
	const end = Date.now() / 1000;
	lastStamps.set(page, end);
	let at = end - span;
	return [at, ...gapsMs.map((gap) => (at += gap / 1000))];
}

/**
 * Gives the second click of a double click on `locator`, as a person's slower double click does when
 * what the first click started has already ended.
 */
export async function secondClickOfDoubleClick(locator) {
	const box = await locator.boundingBox();
	const mouse = locator.page().mouse;
	await mouse.move(box.x + box.width / 2, box.y + box.height / 2);
	await mouse.down({ clickCount: 2 });
	await mouse.up({ clickCount: 2 });
}

/**
 * Presses `button` in each way a person does and answers how many calls of `command` the page sent: a
 * click, the second click of a double click once what the first started has ended, a double click at
 * once, and Enter. A press that should act is followed to its end: its call sent, what `alsoAwait()`
 * promises (a download) come, and the button enabled again.
 */
export async function callsOfEveryPress(button, command, { alsoAwait = async () => {} } = {}) {
	const page = button.page();
	const isCall = (request) => new URL(request.url()).pathname === `/__ipc/${command}`;
	let calls = 0;
	const count = (request) => {
		if (isCall(request)) calls += 1;
	};
	const acting = async (press) => {
		const sent = page.waitForRequest(isCall);
		const alsoCome = alsoAwait();
		await press();
		await sent;
		await alsoCome;
		await (await button.elementHandle()).waitForElementState('enabled');
	};
	page.on('request', count);
	try {
		await acting(() => button.click());
		// The late second click is given where the button was measured, with no notice's "×" over it.
		await waitForNoticesGone(page);
		await secondClickOfDoubleClick(button);
		await acting(() => button.dblclick());
		await acting(() => button.press('Enter'));
		return calls;
	} finally {
		page.off('request', count);
	}
}

/** Holds back the program's answer to the page's next call of `command` until `release()`. */
export async function holdNextCall(page, command) {
	let requested;
	let release;
	const sent = new Promise((resolve) => (requested = resolve));
	const released = new Promise((resolve) => (release = resolve));
	await page.route(
		`**/__ipc/${command}`,
		async (route) => {
			requested();
			await released;
			await route.continue();
		},
		{ times: 1 }
	);
	return { sent, release };
}
