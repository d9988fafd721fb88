import type { ScannedCode } from './scan-queue';
import { CarriedKeys, enterOutcome, judgeEnter, type CatalogAnswer, type FieldAfter, type HeldEnter, type TypedKey } from './scanner-pace';

export interface ScanCaptureOptions {
	/** The till's search field, where codes are scanned on purpose. */
	searchField(): HTMLElement | undefined;
	/** Whether codes are taken at all (the till can sell). */
	active(): boolean;
	/**
	 * The keys before an Enter somewhere else than the search field, some of them at a scanner's pace: the
	 * Enter waits until they are looked up.
	 */
	onScan(scan: ScannedCode): void;
	/** A code typed at a scanner's pace wholly into the search field, and its Enter: its readings, and the code. */
	onSearchScan(readings: string[], code: string): void;
	/** A person's Enter in the search field, after keys some of which came at a scanner's pace: their readings. */
	onSearchEnter(readings: string[]): void;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** A text field as it was at one moment: before the text of a key reached it, or when Enter came. */
interface FieldState {
	field: TextField;
	value: string;
	start: number | null;
	end: number | null;
	direction: 'forward' | 'backward' | 'none' | null;
}

/** A key typed, with what its text reached, each text field as it was right before the text landed. */
interface CapturedKey extends TypedKey<EventTarget> {
	before: Map<EventTarget, FieldState | null>;
}

/**
 * A scanner types into whatever holds the keyboard: a button, whose Enter it would press, or a money,
 * quantity or search field of a dialog, whose form its Enter would submit. Every key press of the page
 * is watched before anything else sees it. An Enter after keys that came partly at a scanner's pace is
 * held while their readings are asked of the catalogue, the keys of the first reading out of their fields
 * meanwhile. A reading that names a product is a scan of it: the keys before that reading stay in their
 * fields and the Enter reaches nothing. When none does, keys the pace calls a scan stay out and the notice
 * names their code; a person's keys go back and their Enter acts as it would have, unless the keyboard
 * moved or a key was typed meanwhile. In the till's search field, where codes are scanned on purpose, the
 * readings go to the queue at once.
 *
 * A press of the pointer is a person's: no key before it is carried by an Enter after it.
 * Answers a function that stops watching.
 */
export function captureScans(options: ScanCaptureOptions): () => void {
	const carried = new CarriedKeys<CapturedKey>();
	/** Whether the last key pressed types a character, whose text is then on its way to a field. */
	let typing = false;
	/** Counts the keys pressed, to tell whether any came while an Enter was held. */
	let presses = 0;
	/** Set while a held Enter is given to the page: it is no key of anybody's. */
	let replaying = false;

	/** Call before a key's text lands: the field still holds what it held before the key. */
	function reach(target: EventTarget | null) {
		const key = carried.last();
		if (!target || !key || key.before.has(target)) return;
		key.before.set(target, fieldBefore(target));
		key.fields.push(target);
	}

	function onKeydown(event: KeyboardEvent) {
		if (replaying) return;
		typing = false;
		presses += 1;
		if (!options.active()) return;
		const target = event.target;
		const kind = carried.press(event, () => ({ key: event.key, timeStamp: event.timeStamp, fields: [], before: new Map() }));
		if (kind === 'character') {
			typing = true;
			reach(target);
			return;
		}
		if (kind !== 'enter') return;
		const keys = carried.take();
		const judgement = judgeEnter(keys, event.timeStamp);
		if (judgement.kind === 'plain') return;
		event.preventDefault();
		event.stopImmediatePropagation();
		const readings = judgement.readings.map((reading) => reading.code);
		const search = options.searchField();
		if (target === search && keys.every((key) => key.fields.every((field) => field === search))) {
			if (judgement.unnamed.kind === 'scan') options.onSearchScan(readings, judgement.unnamed.code);
			else options.onSearchEnter(readings);
			return;
		}
		hold(target, keys, judgement);
	}

	function hold(target: EventTarget | null, keys: CapturedKey[], judgement: HeldEnter) {
		// The keys of the reading asked first leave at once, so that a scan right behind them starts where the
		// cashier left the field; a person's keys before them stay in sight (and "Cobrar" enabled) meanwhile.
		const fields = new TakenFields(keys, judgement.readings[0]?.from ?? 0);
		const focused = document.activeElement;
		const pressesAtEnter = presses;
		const settle = (answer: CatalogAnswer): string | undefined => {
			const outcome = enterOutcome(keys, judgement, answer);
			fields.putBack(outcome.fields);
			// Once the page has drawn the keys given back: a button their amount enables is enabled by then.
			if (outcome.enterActs) setTimeout(() => replay(target, focused, pressesAtEnter));
			return fields.askAgain(outcome.fields);
		};
		options.onScan({
			readings: judgement.readings.map((reading, index) => ({ code: reading.code, onFound: () => void settle({ kind: 'named', reading: index }) })),
			code: judgement.unnamed.kind === 'scan' ? judgement.unnamed.code : undefined,
			onMissed: (failed) => settle(failed ? { kind: 'failed' } : { kind: 'none' })
		});
	}

	/** Gives the page the Enter held at `target`, unless the keyboard moved or a key was typed since. */
	function replay(target: EventTarget | null, focused: Element | null, pressesAtEnter: number) {
		if (document.activeElement !== focused || presses !== pressesAtEnter) return;
		replaying = true;
		try {
			actAsEnter(target);
		} finally {
			replaying = false;
		}
	}

	// A key's text lands in whatever has the keyboard once the page has handled the key press, which may not
	// be where the key was pressed: a dialog that opens meanwhile (for the product of the code scanned just
	// before, found while the page handled the press) takes the focus, and the text with it.
	function onBeforeInput(event: Event) {
		if (typing) reach(event.target);
	}

	function onPointerDown() {
		carried.forget();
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
 * The text fields that the keys carried by a held Enter reached. The keys from one of them on leave as the
 * Enter comes; once the catalogue has answered, each field gets the keys that stay. A field changed since,
 * or gone, is left as it is.
 */
class TakenFields {
	readonly #atEnter = new Map<EventTarget, FieldState>();
	/** What each field holds since it was last put as the keys leave it. */
	readonly #left = new Map<EventTarget, string>();

	constructor(
		private readonly keys: CapturedKey[],
		leavingFrom: number
	) {
		for (const key of keys) {
			for (const before of key.before.values()) if (before && !this.#atEnter.has(before.field)) this.#atEnter.set(before.field, stateOf(before.field));
		}
		for (const field of this.#atEnter.keys()) this.#put(field, this.#before(field, leavingFrom));
	}

	/** Puts in each field the keys typed there before the first that leaves it. */
	putBack(after: FieldAfter<EventTarget>[]): void {
		for (const { field, leavesFrom } of after) {
			if (this.#untouched(field)) this.#put(field, this.#before(field, leavesFrom ?? this.keys.length));
		}
	}

	/**
	 * Selects the text of each field whose keys stay out although they may have been a person's, so that what
	 * is typed next replaces it; answers the sentences that ask for them again.
	 */
	askAgain(after: FieldAfter<EventTarget>[]): string | undefined {
		const asked: string[] = [];
		for (const { field, askedAgain } of after) {
			if (!askedAgain || !this.#untouched(field) || !isTextField(field)) continue;
			// Inputs that keep no selection (numbers, e-mail addresses) answer null.
			if (field.selectionStart !== null) field.setSelectionRange(0, field.value.length);
			asked.push(`Se quitó lo que escribiste justo antes en «${nameOf(field)}»; escríbelo de nuevo.`);
		}
		return asked.length > 0 ? asked.join(' ') : undefined;
	}

	/** The field as it was before the first of the keys from `from` on that reached it; as at Enter when none did. */
	#before(field: EventTarget, from: number): FieldState | undefined {
		for (const key of this.keys.slice(from)) {
			const before = key.before.get(field);
			if (before) return before;
		}
		return this.#atEnter.get(field);
	}

	#untouched(field: EventTarget): boolean {
		return isTextField(field) && field.isConnected && field.value === this.#left.get(field);
	}

	#put(field: EventTarget, state: FieldState | undefined): void {
		if (!state) return;
		restore(state);
		this.#left.set(field, state.field.value);
	}
}

const CLICKED_INPUTS = new Set(['submit', 'image', 'button', 'reset', 'checkbox', 'radio']);
/** The kinds of field of which a form holding two or more is not submitted by Enter without a submit button. */
const BLOCKING_INPUTS = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'date', 'month', 'week', 'time', 'datetime-local', 'number']);

/**
 * Does what an Enter the page held would have done at `target`: the page's own handlers see it first; then
 * a button is pressed and a field's form submitted, as the browser does.
 */
function actAsEnter(target: EventTarget | null): void {
	if (!(target instanceof HTMLElement) || !target.isConnected) return;
	const enter = new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true, composed: true });
	if (!target.dispatchEvent(enter)) return;
	if (target instanceof HTMLButtonElement || target instanceof HTMLAnchorElement) {
		target.click();
	} else if (target instanceof HTMLInputElement) {
		if (CLICKED_INPUTS.has(target.type)) target.click();
		else if (target.form) submitImplicitly(target.form);
	}
}

/** A form's submission by Enter in one of its fields: its first submit button is clicked, when it has one. */
function submitImplicitly(form: HTMLFormElement): void {
	const controls = [...form.elements];
	const submitter = controls.find(
		(control): control is HTMLButtonElement | HTMLInputElement =>
			(control instanceof HTMLButtonElement || control instanceof HTMLInputElement) && (control.type === 'submit' || control.type === 'image')
	);
	if (submitter) {
		if (!submitter.disabled) submitter.click();
		return;
	}
	const blocking = controls.filter((control) => control instanceof HTMLInputElement && BLOCKING_INPUTS.has(control.type));
	if (blocking.length <= 1) form.requestSubmit();
}

/** The name the field shows its user: its label, or what it says of itself. */
function nameOf(field: TextField): string {
	const label = field.labels?.[0]?.textContent?.replace(/\s+/g, ' ').trim();
	return label || field.getAttribute('aria-label') || field.placeholder;
}

function isTextField(target: EventTarget): target is TextField {
	return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

function fieldBefore(target: EventTarget): FieldState | null {
	return isTextField(target) ? stateOf(target) : null;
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
