// The remembered session across a restart of the program. It lives in the Secret Service, so this file
// runs inside a throwaway keyring (tests/support/with-secret-service.sh).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, withSeededProgram } from '../program.mjs';
import { ADMIN_NAVIGATION, CASHIER_NAVIGATION, navigationLabels, signIn, signInHeading } from '../screens.mjs';

let browser;
before(async () => {
	if (!process.env.TARVEL_THROWAWAY_KEYRING) {
		throw new Error('no throwaway keyring: run this file through tests/support/with-secret-service.sh');
	}
	browser = await launchBrowser();
});
after(async () => {
	await browser?.close();
});

/** Opens the program's start address, then `path`, in a new page. */
async function open(program, path = '/') {
	const page = await browser.newPage();
	await page.goto(program.url);
	if (path !== '/') await page.goto(new URL(path, program.url).href);
	return page;
}

const cases = [
	{
		name: 'a remembered session opens the workspace after a restart, on the address asked for',
		user: CASHIER,
		remember: true,
		navigation: CASHIER_NAVIGATION
	},
	{
		name: 'a remembered administrator keeps the navigation of the role',
		user: ADMIN,
		remember: true,
		navigation: ADMIN_NAVIGATION
	},
	{ name: 'without "remember" a restart asks to sign in again', user: CASHIER, remember: false, navigation: null }
];

for (const c of cases) {
	test(c.name, () =>
		withSeededProgram(async (program) => {
			const first = await open(program);
			await signInHeading(first).waitFor();
			await signIn(first, c.user.username, c.user.password, { remember: c.remember });
			await navigationLabels(first);
			await first.close();

			await program.restart();
			const page = await open(program, '/ajustes');
			try {
				if (c.navigation) {
					assert.deepEqual(await navigationLabels(page), c.navigation);
					assert.equal(await page.locator('.display-name').textContent(), c.user.displayName);
					await page.getByRole('heading', { name: 'Ajustes', level: 1 }).waitFor();
					assert.equal(new URL(page.url()).pathname, '/ajustes');
				} else {
					await signInHeading(page).waitFor();
					assert.equal(await page.getByRole('navigation', { name: 'Secciones' }).count(), 0);
				}
			} finally {
				await page.close();
			}
		}));
}

test('signing out forgets the remembered session: a restart asks to sign in again', () =>
	withSeededProgram(async (program) => {
		const first = await open(program);
		await signInHeading(first).waitFor();
		await signIn(first, CASHIER.username, CASHIER.password, { remember: true });
		await first.getByRole('navigation', { name: 'Secciones' }).getByRole('link', { name: 'Ajustes' }).click();
		await first.getByRole('button', { name: 'Cerrar sesión' }).click();
		await signInHeading(first).waitFor();
		await first.close();

		await program.restart();
		const page = await open(program);
		try {
			await signInHeading(page).waitFor();
			assert.equal(await page.getByRole('navigation', { name: 'Secciones' }).count(), 0);
		} finally {
			await page.close();
		}
	}));
