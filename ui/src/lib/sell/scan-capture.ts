import type { ScannedCode } from './scan-queue';
import { ScannerPace } from './scanner-pace';

export interface ScanCaptureOptions {
	/** The till's search field, where codes are scanned on purpose. */
	searchField(): HTMLElement | undefined;
	/** Whether codes are taken at all (the till can sell). */
	active(): boolean;
	/** A code typed at a scanner's pace somewhere else than the search field, and ended by Enter. */
	onScan(scan: ScannedCode): void;
	/** A code typed at a scanner's pace wholly into the search field, and ended by Enter. */
	onSearchScan(scan: ScannedCode): void;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** A text field as it was at one moment: before the keys of a scan reached it, or after some of them. */
interface FieldState {
	field: TextField;
	value: string;
	start: number | null;
	end: number | null;
	direction: 'forward' | 'backward' | 'none' | null;
}

/** What a run of keys reached, each with its text field as it was before the run's first key there. */
type Reached = Map<EventTarget, FieldState | null>;

/**
 * A scanner types into whatever holds the keyboard: a button, whose Enter it would press, or a money,
 * quantity or search field of a dialog, whose form its Enter would submit. Every key press of the page
 * is watched before anything else sees it; when Enter closes a code typed at a scanner's pace, every
 * field its keys reached gets its text back as it was, the Enter reaches nothing, and the code is handed
 * over. That holds in the till's search field too, where a code typed behind a name the cashier left
 * there must still be looked up as itself. Keys typed at a person's pace are left alone.
 *
 * A busy machine may hold a scan up once, and the keys before the hold-up then look like typing until
 * Enter says otherwise: they are taken back with the rest. When they are few enough to be a person's (a
 * "2" typed into "Cantidad" just before the scan), they go back into their field only once the keys
 * after the hold-up name a product by themselves; when nothing names one, they stay out, the field's text
 * is selected and the notice asks for them again. A press of the pointer is a person's: no key before it
 * joins a code after it.
 * Answers a function that stops watching.
 */
export function captureScans(options: ScanCaptureOptions): () => void {
	const pace = new ScannerPace();
	/** What the run of quick keys before a hold-up reached, while the run after it may join it into one code. */
	let beforeHoldUp: Reached = new Map();
	/** What the last run of quick keys reached. */
	let reached: Reached = new Map();
	/** Whether the last key pressed types a character, whose text is then on its way to a field. */
	let typing = false;

	/** Call before a key's text lands: the field still holds what it held before the run. */
	function reach(target: EventTarget | null) {
		if (target && !reached.has(target)) reached.set(target, fieldBefore(target));
	}

	function onKeydown(event: KeyboardEvent) {
		typing = false;
		if (!options.active()) return;
		const target = event.target;
		const verdict = pace.press(event);
		if (verdict.kind === 'character') {
			if (verdict.first) {
				beforeHoldUp = verdict.afterHoldUp ? reached : new Map();
				reached = new Map();
			}
			typing = true;
			reach(target);
			return;
		}
		if (verdict.kind !== 'scan') return;
		const head: Reached = verdict.runs === 2 ? beforeHoldUp : new Map();
		const tail = reached;
		beforeHoldUp = new Map();
		reached = new Map();
		event.preventDefault();
		event.stopImmediatePropagation();
		const search = options.searchField();
		const intoSearch = target === search && [...head.keys(), ...tail.keys()].every((field) => field === search);
		const searchText = intoSearch && search instanceof HTMLInputElement ? search.value.trim() : '';
		// The fields that the keys before the hold-up changed, as those keys left them, before the keys after it.
		const taken = verdict.alone
			? typedFields(head).flatMap((before) => {
					const after = tail.get(before.field) ?? stateOf(before.field);
					return after.value === before.value ? [] : [after];
				})
			: [];
		// Where both runs reached a field, it goes back to how it was before the first of them.
		for (const before of new Map([...tail, ...head]).values()) if (before) restore(before);
		if (intoSearch) {
			// The scanner's code comes first, whole; then its keys after the hold-up alone. What the cashier left in
			// the field is no part of it, and only once neither names a product is the field's whole text tried: a
			// key left there and a short code of the shop's own may make another product's code.
			const otherReadings = [...new Set([verdict.alone ?? '', searchText])]
				.filter((reading) => reading !== '' && reading !== verdict.code)
				.map((code) => ({ code }));
			options.onSearchScan({ code: verdict.code, otherReadings });
		} else if (verdict.alone) {
			options.onScan({
				code: verdict.code,
				otherReadings: [{ code: verdict.alone, onFound: giveBackLater(taken) }],
				onMissed: askAgainLater(taken)
			});
		} else {
			options.onScan({ code: verdict.code });
		}
	}

	// A key's text lands in whatever has the keyboard once the page has handled the key press, which may not
	// be where the key was pressed: a dialog that opens meanwhile (for the product of the code scanned just
	// before, found while the page handled the press) takes the focus, and the text with it.
	function onBeforeInput(event: Event) {
		if (typing) reach(event.target);
	}

	function onPointerDown() {
		pace.interrupt();
		beforeHoldUp = new Map();
		reached = new Map();
		typing = false;
	}

	window.addEventListener('keydown', onKeydown, { capture: true });
	window.addEventListener('beforeinput', onBeforeInput, { capture: true });
	// A touch screen's press comes as a pointer event alone; a mouse's as both.
	window.addEventListener('pointerdown', onPointerDown, { capture: true });
	window.addEventListener('mousedown', onPointerDown, { capture: true });
	return () => {
		window.removeEventListener('keydown', onKeydown, { capture: true });
		window.removeEventListener('beforeinput', onBeforeInput, { capture: true });
		window.removeEventListener('pointerdown', onPointerDown, { capture: true });
		window.removeEventListener('mousedown', onPointerDown, { capture: true });
	};
}

/**
 * Call right after the fields were put back as they were before some keys: answers a function that puts
 * them as `after` holds them, once those keys turn out to be a person's. A field changed since, or gone, is
 * left as it is.
 */
function giveBackLater(after: FieldState[]): () => void {
	const given = after.map((state) => ({ state, restored: state.field.value }));
	return () => {
		for (const { state, restored } of given) {
			if (state.field.isConnected && state.field.value === restored) restore(state);
		}
	};
}

/**
 * Call right after the fields were put back as they were before some keys that may have been a person's:
 * answers a function, for when those keys stay out, that selects each field's text, so that what is typed
 * next replaces it, and answers the sentence that asks for them again. A field changed since, or gone, is
 * left as it is.
 */
function askAgainLater(taken: FieldState[]): () => string | undefined {
	const given = taken.map((state) => ({ field: state.field, restored: state.field.value }));
	return () => {
		const asked: string[] = [];
		for (const { field, restored } of given) {
			if (!field.isConnected || field.value !== restored) continue;
			// Inputs that keep no selection (numbers, e-mail addresses) answer null.
			if (field.selectionStart !== null) field.setSelectionRange(0, field.value.length);
			asked.push(`Se quitó lo que escribiste justo antes en «${nameOf(field)}»; escríbelo de nuevo.`);
		}
		return asked.length > 0 ? asked.join(' ') : undefined;
	};
}

/** The name the field shows its user: its label, or what it says of itself. */
function nameOf(field: TextField): string {
	const label = field.labels?.[0]?.textContent?.replace(/\s+/g, ' ').trim();
	return label || field.getAttribute('aria-label') || field.placeholder;
}

function typedFields(reached: Reached): FieldState[] {
	return [...reached.values()].filter((before): before is FieldState => before !== null);
}

function fieldBefore(target: EventTarget): FieldState | null {
	if (!(target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement)) return null;
	return stateOf(target);
}

function stateOf(field: TextField): FieldState {
	const { value, selectionStart: start, selectionEnd: end, selectionDirection: direction } = field;
	return { field, value, start, end, direction };
}

/** Puts the text back as typing would, with an input event, so that the field's owner reads it again. */
function restore(before: FieldState) {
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
