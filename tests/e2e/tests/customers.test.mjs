// The customers page against the real program: a cashier and an administrator edit a customer from the
// account dialog, and the notices raised while dialogs are open show above them.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import { assertOnTop, compact, goTo, signedInPage, signOutAndIn, toast, typeKeyByKey } from '../screens.mjs';
import { asAdmin, commandCaller, saveCustomer } from '../shop.mjs';

const CUSTOMER = { name: 'Marta Gómez', document: '1020304', creditLimit: 20000 };

describe('customers page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;
	let customerId;

	before(async () => {
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		customerId = (await asAdmin(ipc, () => saveCustomer(ipc, CUSTOMER))).id;

		page = await signedInPage(browser, program, CASHIER);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
	});

	// Leaving the page closes whatever dialog a test before left open.
	beforeEach(() => goTo(page, '/'));

	async function openAccount(name) {
		await goTo(page, '/clientes');
		await page.getByRole('row', { name: new RegExp(name) }).click();
		const account = page.getByRole('dialog', { name });
		await account.getByLabel('Saldo').waitFor();
		return account;
	}

	async function closeAccount(account) {
		await account.getByRole('button', { name: 'Cerrar', exact: true }).last().click();
		await account.waitFor({ state: 'hidden' });
	}

	/** Opens "Editar" in the account dialog, lets `fill` change the form and saves it. */
	async function editCustomer(account, fill) {
		await account.getByRole('button', { name: 'Editar' }).click();
		const form = page.getByRole('dialog', { name: 'Editar cliente' });
		await fill(form);
		await form.getByRole('button', { name: 'Guardar' }).click();
		await form.waitFor({ state: 'hidden' });
	}

	const storedCustomer = async () => (await ipc('customer_account', { id: customerId })).customer;

	test('a cashier edits a customer, who keeps the credit limit', async () => {
		const account = await openAccount(CUSTOMER.name);
		await editCustomer(account, async (form) => {
			assert.equal(await form.getByLabel('Nombre').inputValue(), CUSTOMER.name);
			assert.equal(await form.getByLabel('Cupo de fiado').count(), 0, 'a cashier does not see the limit');
			await typeKeyByKey(form.getByLabel('Nombre'), 'Marta Gómez Ruiz');
			await typeKeyByKey(form.getByLabel('Teléfono (opcional)'), ' 300 123 4567 ');
		});

		// The notice shows above the account dialog, which stays open, and closes from there: its "×" is the
		// part of it that takes a press.
		const notice = toast(page, 'Cliente «Marta Gómez Ruiz» guardado.');
		await notice.waitFor();
		await assertOnTop(notice.getByRole('button', { name: 'Cerrar aviso' }), 'the notice\'s "×"');
		await notice.getByRole('button', { name: 'Cerrar aviso' }).click();
		await notice.waitFor({ state: 'detached' });

		const renamed = page.getByRole('dialog', { name: 'Marta Gómez Ruiz' });
		assert.equal(compact(await renamed.getByText(/^1020304/).textContent()), '1020304·3001234567·Cupo$20.000');
		const { name, document, phone, creditLimit } = await storedCustomer();
		assert.deepEqual(
			{ name, document, phone, creditLimit },
			{ name: 'Marta Gómez Ruiz', document: CUSTOMER.document, phone: '300 123 4567', creditLimit: 20000 }
		);

		await closeAccount(renamed);
		await page.getByRole('row', { name: /Marta Gómez Ruiz/ }).waitFor();
	});

	test('an administrator changes the credit limit', async () => {
		await signOutAndIn(page, ADMIN);
		const account = await openAccount(CUSTOMER.name);
		await editCustomer(account, async (form) => {
			const limit = form.getByLabel('Cupo de fiado');
			assert.equal(await limit.inputValue(), '20.000');
			await typeKeyByKey(limit, '35000');
		});
		await toast(page, 'Cliente «Marta Gómez Ruiz» guardado.').waitFor();
		assert.equal((await storedCustomer()).creditLimit, 35000);

		await closeAccount(account);
		const row = page.getByRole('row', { name: new RegExp(CUSTOMER.name) });
		assert.match(compact(await row.textContent()), /\$35\.000/);
		await signOutAndIn(page, CASHIER);
	});

	test('a notice raised in a dialog opened from another shows above both and closes from there', async () => {
		const account = await openAccount(CUSTOMER.name);
		await account.getByRole('button', { name: 'Estado de cuenta' }).click();
		const statement = page.getByRole('dialog', { name: 'Estado de cuenta' });
		await statement.getByLabel('Documento').waitFor();
		await statement.getByRole('button', { name: 'Guardar PDF' }).click();

		const notice = toast(page, 'Se guardó');
		await notice.waitFor();
		await assertOnTop(notice.getByRole('button', { name: 'Cerrar aviso' }), 'the notice\'s "×"');
		await notice.getByRole('button', { name: 'Cerrar aviso' }).click();
		await notice.waitFor({ state: 'detached' });

		await statement.getByRole('button', { name: 'Cerrar' }).first().click();
		await statement.waitFor({ state: 'hidden' });
		await closeAccount(account);
	});
});
