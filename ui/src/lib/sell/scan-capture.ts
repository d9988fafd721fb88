import { ScannerPace } from './scanner-pace';

export interface ScanCaptureOptions {
	/** The till's search field, where codes are scanned on purpose. */
	searchField(): HTMLElement | undefined;
	/** Whether codes are taken at all (the till can sell). */
	active(): boolean;
	/** A code typed at a scanner's pace somewhere else than the search field, and ended by Enter. */
	onScan(code: string): void;
	/** A code typed at a scanner's pace wholly into the search field, and ended by Enter. */
	onSearchScan(code: string): void;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** A text field as it was before the keys of a scan reached it. */
interface FieldBefore {
	field: TextField;
	value: string;
	start: number | null;
	end: number | null;
	direction: 'forward' | 'backward' | 'none' | null;
}

/**
 * A scanner types into whatever holds the keyboard: a button, whose Enter it would press, or a money,
 * quantity or search field of a dialog, whose form its Enter would submit. Every key press of the page
 * is watched before anything else sees it; when Enter closes a run of keys typed at a scanner's pace,
 * every field those keys reached gets its text back as it was, the Enter reaches nothing, and the code
 * is handed over. That holds in the till's search field too, where a code typed behind a name the
 * cashier left there must still be looked up as itself. Keys typed at a person's pace are left alone.
 * Answers a function that stops watching.
 */
export function captureScans(options: ScanCaptureOptions): () => void {
	const pace = new ScannerPace();
	let reached = new Map<EventTarget, FieldBefore | null>();
	/** Whether the last key pressed types a character, whose text is then on its way to a field. */
	let typing = false;

	/** Call before a key's text lands: the field still holds what it held before the scan. */
	function reach(target: EventTarget | null) {
		if (target && !reached.has(target)) reached.set(target, fieldBefore(target));
	}

	function onKeydown(event: KeyboardEvent) {
		typing = false;
		if (!options.active()) return;
		const target = event.target;
		const verdict = pace.press(event);
		if (verdict.kind === 'character') {
			if (verdict.first) reached = new Map();
			typing = true;
			reach(target);
			return;
		}
		if (verdict.kind !== 'scan') return;
		const search = options.searchField();
		const intoSearch = target === search && [...reached.keys()].every((field) => field === search);
		const fields = reached;
		reached = new Map();
		event.preventDefault();
		event.stopImmediatePropagation();
		for (const before of fields.values()) if (before) restore(before);
		if (intoSearch) options.onSearchScan(verdict.code);
		else options.onScan(verdict.code);
	}

	// A key's text lands in whatever has the keyboard once the page has handled the key press, which may not
	// be where the key was pressed: a dialog that opens meanwhile (for the product of the code scanned just
	// before, found while the page handled the press) takes the focus, and the text with it.
	function onBeforeInput(event: Event) {
		if (typing) reach(event.target);
	}

	window.addEventListener('keydown', onKeydown, { capture: true });
	window.addEventListener('beforeinput', onBeforeInput, { capture: true });
	return () => {
		window.removeEventListener('keydown', onKeydown, { capture: true });
		window.removeEventListener('beforeinput', onBeforeInput, { capture: true });
	};
}

function fieldBefore(target: EventTarget): FieldBefore | null {
	if (!(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) return null;
	const { value, selectionStart: start, selectionEnd: end, selectionDirection: direction } = target;
	return { field: target, value, start, end, direction };
}

/** Puts the text back as typing would, with an input event, so that the field's owner reads it again. */
function restore(before: FieldBefore) {
	const { field } = before;
	if (field.value !== before.value) {
		field.value = before.value;
		field.dispatchEvent(new Event('input', { bubbles: true }));
	}
	// Inputs that keep no selection (numbers, e-mail addresses) answer null.
	if (before.start !== null && before.end !== null) {
		field.setSelectionRange(before.start, before.end, before.direction ?? 'none');
	}
}
