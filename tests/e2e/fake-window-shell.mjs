// Makes a page of the real program in browser mode run as it does in the desktop window, for what only
// the window does (its save dialog). A stand-in for the window's message handler passes every command
// on to the program over HTTP, as the page itself would in a browser, and answers the window's own
// operations itself: the save dialog answers what the test set (null: cancelled), and a file the page
// asks to save is recorded, not written.
const SCRIPT = () => {
	const shell = { saveDialogAnswer: null, calls: [] };
	const reply = (value) => JSON.stringify({ ok: true, value });
	const windowOperations = {
		__dialog_save: () => shell.saveDialogAnswer,
		__save_file: () => null,
		__window_minimize: () => null,
		__window_toggle_maximize: () => null,
		__window_close: () => null,
		__window_start_dragging: () => null
	};
	window.__fakeWindowShell = shell;
	window.webkit = {
		messageHandlers: {
			tarvel: {
				async postMessage({ cmd, args }) {
					const operation = windowOperations[cmd];
					if (operation) {
						shell.calls.push({ cmd, args });
						return reply(operation(args));
					}
					const response = await fetch('/__ipc/' + encodeURIComponent(cmd), {
						method: 'POST',
						headers: { 'Content-Type': 'application/json' },
						body: JSON.stringify(args),
						credentials: 'same-origin'
					});
					return response.text();
				}
			}
		}
	};
};

/** Installs the stand-in on `page`, before its first load. */
export async function installFakeWindowShell(page) {
	await page.addInitScript(SCRIPT);
	return {
		/** What the save dialog answers from now on: a path, or null for a cancelled dialog. */
		answerSaveDialogWith: (path) => page.evaluate((answer) => (window.__fakeWindowShell.saveDialogAnswer = answer), path),
		/** The window's operations the page asked for, in order: {cmd, args}. */
		calls: () => page.evaluate(() => window.__fakeWindowShell.calls)
	};
}
