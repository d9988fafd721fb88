type TextField = HTMLInputElement | HTMLTextAreaElement;

interface FieldSelection {
	field: TextField;
	start: number;
	end: number;
	direction: 'forward' | 'backward' | 'none';
}

/**
 * Hands a text field its caret back when a modal dialog closes over it. The browser gives the focus
 * back to the element that had it when the dialog opened, but Chromium leaves the document's caret
 * where it was, inside the closed dialog: the field is focused and sees each key pressed, yet no
 * typed character reaches it, and `focus()` cannot mend that because the field already has the focus.
 */
export class FocusReturn {
	#remembered: FieldSelection | null = null;

	/** Call just before the dialog opens. */
	remember(): void {
		const focused = document.activeElement;
		const isTextField = focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement;
		// Inputs that keep no selection (numbers, e-mail addresses) answer null.
		if (!isTextField || focused.selectionStart === null || focused.selectionEnd === null) {
			this.#remembered = null;
			return;
		}
		this.#remembered = {
			field: focused,
			start: focused.selectionStart,
			end: focused.selectionEnd,
			direction: focused.selectionDirection ?? 'none'
		};
	}

	/** Call once the dialog has closed, however it closed; a second call does nothing. */
	restore(): void {
		const remembered = this.#remembered;
		this.#remembered = null;
		if (!remembered || document.activeElement !== remembered.field) return;
		const { field, start, end, direction } = remembered;
		// The owner may have changed the text while the dialog was open.
		const length = field.value.length;
		field.setSelectionRange(Math.min(start, length), Math.min(end, length), direction);
	}
}
