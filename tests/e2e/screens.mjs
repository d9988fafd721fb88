// What the tests do on the page, in the words of the screen.
import assert from 'node:assert/strict';

/** Fills and submits the sign-in card; `remember` leaves the box as it is when not given. */
export async function signIn(page, username, password, { remember } = {}) {
	await page.getByLabel('Usuario').fill(username);
	await page.getByLabel('Contraseña', { exact: true }).fill(password);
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
export const ADMIN_NAVIGATION = ['Inicio', 'Productos', 'Inventario', 'Compras', 'Reportes', 'Usuarios', 'Ajustes'];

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

/** Types into an empty field one key at a time, as a person does, and answers what the field then shows. */
export async function typeKeyByKey(field, text) {
	await field.fill('');
	await field.pressSequentially(text, { delay: 20 });
	return field.inputValue();
}
