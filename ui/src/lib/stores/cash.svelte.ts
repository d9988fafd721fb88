import type { CashPort } from '$lib/api/adapters/cash';
import type { CashSessionDto, CashStatusDto, ManualCashMovementKind, Money } from '$lib/api/types';

export class CashStore {
	/** The terminal's open session; null when none is open. */
	status = $state<CashStatusDto | null>(null);
	loaded = $state(false);
	isOpen = $derived(this.status !== null);

	constructor(readonly port: CashPort) {}

	async refresh(): Promise<void> {
		this.status = await this.port.status();
		this.loaded = true;
	}

	async open(openingFloat: Money): Promise<void> {
		this.status = await this.port.open(openingFloat);
		this.loaded = true;
		await this.readAgain();
	}

	async addMovement(kind: ManualCashMovementKind, amount: Money, reason: string): Promise<void> {
		this.status = await this.port.addMovement(kind, amount, reason);
		await this.readAgain();
	}

	/**
	 * After a change that was made. When the program could not read the drawer after it, its answer is the
	 * drawer as known before with the change applied; a read that fails now leaves that answer shown, since
	 * the change itself was made.
	 */
	private async readAgain(): Promise<void> {
		try {
			this.status = await this.port.status();
		} catch {
			// The answer stays.
		}
	}

	async close(counted: Money, notes: string | null): Promise<CashSessionDto> {
		const closed = await this.port.close(counted, notes);
		this.status = null;
		return closed;
	}

	reportPreview(sessionId: string) {
		return this.port.reportPreview(sessionId);
	}

	reportPrint(sessionId: string) {
		return this.port.reportPrint(sessionId);
	}

	reportPdf(sessionId: string) {
		return this.port.reportPdf(sessionId);
	}
}
