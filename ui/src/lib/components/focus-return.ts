/**
 * Hands a text field its caret back when a modal dialog that opened over it closes. The browser gives
 * the focus back to the element that had it, but Chromium does so without moving the document's
 * caret, which may stay in the closed dialog: the field is then focused and sees each key pressed, yet
 * no typed character reaches it, and `focus()` cannot mend that because the field already has the
 * focus. The caret is put back as the focus arrives, before any key can follow.
 */
export class FocusReturn {
	#disarm: (() => void) | null = null;

	/** Call just before the dialog opens. */
	remember(): void {
		this.forget();
		const field = document.activeElement;
		if (!(field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)) return;
		const { selectionStart: start, selectionEnd: end, selectionDirection: direction } = field;
		// Inputs that keep no selection (numbers, e-mail addresses) answer null.
		if (start === null || end === null) return;
		// While the dialog is open the field cannot take the focus, so the next time it does is the return.
		const putCaretBack = () => {
			// The owner may have changed the text while the dialog was open.
			const length = field.value.length;
			field.setSelectionRange(Math.min(start, length), Math.min(end, length), direction ?? 'none');
		};
		field.addEventListener('focus', putCaretBack, { once: true });
		this.#disarm = () => field.removeEventListener('focus', putCaretBack);
	}

	/** Call once the dialog has closed, however it closed: a later focus of the field is none of its business. */
	forget(): void {
		this.#disarm?.();
		this.#disarm = null;
	}
}
