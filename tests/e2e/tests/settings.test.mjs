// The settings page against the real program: the receipt settings saved and shown again, a copy of the
// database made, chosen in the browser's file picker and sent to the program to restore, and the restore
// undone (each restarts the program), an upload the program refuses, the update line with the updater
// off, and what a cashier is shown.
import assert from 'node:assert/strict';
import { copyFile, mkdtemp, rm, truncate, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../browser.mjs';
import { ADMIN, CASHIER, startSeededProgram } from '../program.mjs';
import {
	callsOfEveryPress,
	goTo,
	signedInPage,
	signIn,
	signInHeading,
	signOutAndIn,
	toast,
	typeKeyByKey
} from '../screens.mjs';
import { commandCaller } from '../shop.mjs';

const ALL_SECTIONS = [
	'Cuenta',
	'Sesión',
	'Negocio',
	'Comprobante',
	'Sincronización',
	'Copias de seguridad en este equipo',
	'Apariencia',
	'Actualizaciones'
];
const CASHIER_SECTIONS = ['Cuenta', 'Sesión', 'Negocio', 'Sincronización', 'Apariencia', 'Actualizaciones'];

describe('settings page', { concurrency: false }, () => {
	let browser;
	let program;
	let page;
	let ipc;
	let chosenFolder;
	let chosenFile;

	before(async () => {
		// The file the user picks in the browser's file picker.
		chosenFolder = await mkdtemp(join(tmpdir(), 'tarvel-e2e-chosen-'));
		chosenFile = join(chosenFolder, 'copia-elegida.db');
		browser = await launchBrowser();
		program = await startSeededProgram();
		ipc = commandCaller(program.url);
		page = await signedInPage(browser, program, ADMIN);
	});

	after(async () => {
		await page?.close();
		await browser?.close();
		await program?.close();
		if (chosenFolder) await rm(chosenFolder, { recursive: true, force: true });
	});

	const sectionTitles = async () => {
		await section('Actualizaciones').waitFor();
		return (await page.getByRole('heading', { level: 2 }).allTextContents()).map((text) => text.trim());
	};
	const section = (title) =>
		page.locator('section').filter({ has: page.getByRole('heading', { name: title, exact: true }) });
	// A section's error is shown right under it.
	const alertUnder = (title) => section(title).locator('xpath=following-sibling::p[@role="alert"]');
	const receipt = () => section('Comprobante');
	const copies = () => section('Copias de seguridad en este equipo');
	const seriesField = () => receipt().getByLabel('Serie del comprobante');
	const storedSettings = async () => (await ipc('business_get')).settings;

	async function openSettings() {
		await goTo(page, '/');
		await goTo(page, '/ajustes');
		await seriesField().waitFor();
	}

	/** Picks the chosen file in the browser's own file picker, opened by "Seleccionar .db". */
	async function pickChosenFile() {
		const picker = page.waitForEvent('filechooser');
		await copies().getByRole('button', { name: 'Seleccionar .db' }).click();
		await (await picker).setFiles(chosenFile);
	}

	async function saveReceipt() {
		await receipt().getByRole('button', { name: 'Guardar cambios' }).click();
		await receipt().getByText('Cambios guardados.').waitFor();
	}

	/**
	 * The program restarts itself after a restore or undo; the page waits for it, loads itself anew and
	 * shows the sign-in screen, with no error on the way.
	 */
	async function afterRestart(startsBefore) {
		const loadedAgain = page.waitForEvent('load', { timeout: 60_000 });
		await program.startedAfter(startsBefore);
		await loadedAgain;
		await signInHeading(page).waitFor({ timeout: 30_000 });
		await signIn(page, ADMIN.username, ADMIN.password, { remember: false });
		await openSettings();
	}

	test('an administrator sees every section, and the update line of a build without updater', async () => {
		// A printer saved earlier that the system does not list.
		await ipc('business_save_settings', {
			settings: { paper: 'thermal80', series: 'A', autoPrint: true, printerName: 'Caja vieja' }
		});
		await openSettings();
		assert.deepEqual(await sectionTitles(), ALL_SECTIONS);

		const business = section('Negocio');
		await business.getByText('Tienda de prueba').waitFor();
		await business.getByText('Estos datos se administran desde la web. Aquí solo se consultan.').waitFor();
		await section('Sincronización').getByText('Sin conexión a Neon configurada.').waitFor();
		await section('Sincronización').getByRole('heading', { name: 'Sin conexión con la web' }).waitFor();

		const { currentVersion, enabled } = await ipc('update_status');
		assert.equal(enabled, false);
		const updates = section('Actualizaciones');
		const line = `Versión ${currentVersion}. Las actualizaciones solo se buscan en la app instalada.`;
		await updates.getByText(line).waitFor();
		assert.equal(await updates.getByRole('button').count(), 0, 'nothing to check or install');
	});

	test('receipt settings are saved, shown normalised and shown again after a reload', async () => {
		assert.equal(await seriesField().inputValue(), 'A');
		const printer = receipt().getByLabel('Impresora');
		assert.equal(await printer.inputValue(), 'Caja vieja');
		assert.equal(await printer.locator('option', { hasText: 'Caja vieja' }).count(), 1);
		assert.equal(await printer.locator('option').first().textContent(), 'Predeterminada del sistema');

		await typeKeyByKey(seriesField(), 'b');
		await receipt().getByText('58 mm', { exact: true }).click();
		await receipt().getByRole('switch', { name: 'Imprimir al cobrar' }).click();
		await saveReceipt();
		assert.equal(await seriesField().inputValue(), 'B');
		const saved = { paper: 'thermal58', series: 'B', autoPrint: false, printerName: 'Caja vieja' };
		assert.deepEqual(await storedSettings(), saved);

		// PDF hides the printer, whose name stays in the settings; any change clears the saved mark.
		await receipt().getByText('PDF', { exact: true }).click();
		await printer.waitFor({ state: 'detached' });
		assert.equal(await receipt().getByText('Cambios guardados.').count(), 0);
		await saveReceipt();
		assert.deepEqual(await storedSettings(), { ...saved, paper: 'pdf' });

		await page.reload();
		await seriesField().waitFor();
		assert.equal(await seriesField().inputValue(), 'B');
		assert.equal(await receipt().getByRole('radio', { name: 'PDF' }).isChecked(), true);
		const autoPrint = receipt().getByRole('switch', { name: 'Imprimir al cobrar' });
		assert.equal(await autoPrint.getAttribute('aria-checked'), 'false');
		assert.equal(await receipt().getByLabel('Impresora').count(), 0);

		// A refusal shows in the section and keeps what was typed.
		await typeKeyByKey(seriesField(), 'B-1');
		await receipt().getByRole('button', { name: 'Guardar cambios' }).click();
		await receipt().getByRole('alert').getByText('La serie debe tener de 1 a 6 letras o números.').waitFor();
		assert.equal(await seriesField().inputValue(), 'B-1');
		assert.equal((await storedSettings()).series, 'B');
	});

	test('"Crear copia ahora" makes one copy per click, per double click and on Enter', async () => {
		await openSettings();
		const button = copies().getByRole('button', { name: 'Crear copia ahora' });
		// The click, the first click of the double click at once, and Enter.
		assert.equal(await callsOfEveryPress(button, 'local_backup_create'), 3);
	});

	test('a copy is made, picked in the browser, restored after confirming, and the restore undone', async () => {
		await openSettings();
		assert.equal(await seriesField().inputValue(), 'B');

		await copies().getByRole('button', { name: 'Abrir carpeta' }).click();
		await copies().getByRole('button', { name: 'Crear copia ahora' }).click();
		await toast(page, 'Copia creada.').waitFor();
		// The automatic copy may have come first; the line shows whichever copy is listed first.
		const listing = await ipc('local_backup_info');
		const copy = listing.files[0];
		assert.match(copy.name, /^pos-\d{8}-\d{6}\.db$/);
		const firstRow = copies().getByRole('heading', { name: 'Copia diaria de la base de datos' }).locator('..');
		await firstRow.getByText(/^Última copia: .*\. Se hace una al día y se guardan las últimas 14\.$/).waitFor();
		assert.equal(await copies().getByRole('heading', { name: 'Deshacer la última restauración' }).count(), 0);
		assert.equal(await alertUnder('Copias de seguridad en este equipo').count(), 0, 'folder opened, copy made');

		// The data changes after the copy; the restore brings back the copy's.
		await typeKeyByKey(seriesField(), 'C');
		await saveReceipt();

		// A database that is not the program's (an empty file reads as one without tables) is refused,
		// and nothing restarts.
		await writeFile(chosenFile, '');
		const restoreDialog = page.getByRole('dialog', { name: 'Restaurar base de datos' });
		await pickChosenFile();
		await restoreDialog.getByText('¿Reemplazar la base de datos de este equipo por «copia-elegida.db»?').waitFor();
		await restoreDialog.getByRole('button', { name: 'Restaurar' }).click();
		await alertUnder('Copias de seguridad en este equipo')
			.getByText('El archivo seleccionado no es una base de TARVEL NOVA válida.')
			.waitFor();
		assert.equal(program.starts(), 1);

		// Cancelling the confirmation sends nothing.
		await copyFile(join(listing.folder, copy.name), chosenFile);
		await pickChosenFile();
		await restoreDialog.getByRole('button', { name: 'Cancelar' }).click();
		await restoreDialog.waitFor({ state: 'hidden' });
		assert.equal((await storedSettings()).series, 'C');

		await pickChosenFile();
		await restoreDialog.getByRole('button', { name: 'Restaurar' }).click();
		await afterRestart(1);
		assert.equal(await seriesField().inputValue(), 'B', 'the copy’s data');

		// The undo names the safety copy's date and brings back the data from before the restore.
		const [safetyCopy] = (await ipc('local_backup_info')).files;
		assert.match(safetyCopy.name, /^pos-before-restore-/);
		await copies().getByRole('button', { name: 'Devolver cambio' }).click();
		const undoDialog = page.getByRole('dialog', { name: 'Deshacer la última restauración' });
		const shownDate = await page.evaluate(
			(at) => new Intl.DateTimeFormat('es-CO', { dateStyle: 'medium', timeStyle: 'short' }).format(at),
			safetyCopy.modifiedMs
		);
		await undoDialog.getByText(`guardada el ${shownDate}?`, { exact: false }).waitFor();
		await undoDialog.getByRole('button', { name: 'Devolver cambio' }).click();
		await afterRestart(2);
		assert.equal(await seriesField().inputValue(), 'C', 'the data from before the restore');
	});

	test('an upload the program refuses shows a sentence, never the body of the answer', async () => {
		await openSettings();
		const startsBefore = program.starts();
		const restoreDialog = page.getByRole('dialog', { name: 'Restaurar base de datos' });
		const alert = alertUnder('Copias de seguridad en este equipo');
		const refusedWith = async (sentence) => {
			await pickChosenFile();
			await restoreDialog.getByRole('button', { name: 'Restaurar' }).click();
			await alert.getByText(sentence, { exact: true }).waitFor();
			assert.equal((await alert.textContent()).trim(), sentence);
		};

		// Over the bound: refused from its declared length before a byte is read (the file is sparse, so
		// it takes no room on the disk).
		await writeFile(chosenFile, '');
		await truncate(chosenFile, 5 * 2 ** 30);
		await refusedWith('El archivo es demasiado grande: una copia para restaurar puede tener como mucho 4 GiB.');

		// Without the session's cookie the program refuses it with a bare status text.
		const listing = await ipc('local_backup_info');
		await copyFile(join(listing.folder, listing.files[0].name), chosenFile);
		const cookies = await page.context().cookies();
		await page.context().clearCookies();
		try {
			await refusedWith('El programa rechazó la solicitud (código 401).');
		} finally {
			await page.context().addCookies(cookies);
		}
		assert.equal(program.starts(), startsBefore, 'nothing restarted');
	});

	test('a cashier sees none of the administrator’s sections', async () => {
		await signOutAndIn(page, CASHIER);
		await goTo(page, '/ajustes');
		await section('Actualizaciones').waitFor();
		assert.deepEqual(await sectionTitles(), CASHIER_SECTIONS);
	});
});
