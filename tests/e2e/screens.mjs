// What the tests do on the page, in the words of the screen.

/** Fills and submits the sign-in card; `remember` leaves the box as it is when not given. */
export async function signIn(page, username, password, { remember } = {}) {
	await page.getByLabel('Usuario').fill(username);
	await page.getByLabel('Contraseña', { exact: true }).fill(password);
	if (remember !== undefined) await page.getByLabel('Mantener sesión abierta').setChecked(remember);
	await page.getByRole('button', { name: 'Ingresar' }).click();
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
