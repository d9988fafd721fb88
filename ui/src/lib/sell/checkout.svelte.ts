import { errorText } from '$lib/api/error-text';
import type { PaymentMethod, SaleDetailDto, TerminalSettingsDto } from '$lib/api/types';
import type { SaleStore } from '$lib/stores/sale.svelte';
import { NO_AMOUNTS, buildPayments, paymentFigures, paymentStatus, type PaymentAmounts } from './payment';

/** What the payment dialog needs from the rest of the page. */
export interface CheckoutContext {
	sale: SaleStore;
	/** The terminal's settings once loaded; without them nothing is printed. */
	settings: () => TerminalSettingsDto | null;
	showError: (message: string) => void;
	/**
	 * Resolves once the codes scanned so far are in the cart and it is priced: true when it may be
	 * charged, false when one of them asks the cashier something first (a weighed product's quantity).
	 */
	readyToCharge: () => Promise<boolean>;
}

/**
 * The payment dialog's state: the amounts per method, the charge itself and the sale it ended in.
 * Once a sale is stored the dialog shows it and nothing here can charge again until it is reset,
 * whatever failed after the sale (reloading the recent sales, printing).
 */
export class Checkout {
	amounts = $state<PaymentAmounts>({ ...NO_AMOUNTS });
	transferReference = $state('');
	cardReference = $state('');
	busy = $state(false);
	error = $state('');
	completed = $state<SaleDetailDto | null>(null);

	figures = $derived(paymentFigures(this.total, this.amounts));
	status = $derived(paymentStatus(this.figures, this.amounts.cash));

	constructor(private readonly context: CheckoutContext) {}

	/** The priced cart's total; 0 without a quote. */
	get total(): number {
		return this.context.sale.quote?.total ?? 0;
	}

	reset(): void {
		this.amounts = { ...NO_AMOUNTS };
		this.transferReference = '';
		this.cardReference = '';
		this.error = '';
		this.completed = null;
	}

	/** "Todo por …": that method takes the whole total and the others, cash included, go to 0. */
	payAllBy(method: Exclude<PaymentMethod, 'cash'>): void {
		this.amounts = { ...NO_AMOUNTS, [method]: this.total };
	}

	setCash(amount: number): void {
		this.amounts.cash = amount;
	}

	/** Charges the cart. Resolves true when a sale was stored. */
	async submit(): Promise<boolean> {
		if (this.busy || this.completed || !this.figures.payable) return false;
		this.busy = true;
		this.error = '';
		try {
			// A product scanned a moment ago belongs to this sale, and may change what is due.
			if (!(await this.context.readyToCharge()) || !this.figures.payable) return false;
			const { sale, refreshError } = await this.context.sale.complete(
				buildPayments(this.amounts, this.transferReference, this.cardReference)
			);
			this.completed = sale;
			if (refreshError) this.context.showError(refreshError);
			return true;
		} catch (rejection) {
			this.error = errorText(rejection);
			return false;
		} finally {
			this.busy = false;
		}
	}

	/** Prints the new sale's receipt when the terminal asks for it; a failure leaves the sale as it is. */
	async autoPrint(sale: SaleDetailDto): Promise<void> {
		const settings = this.context.settings();
		if (!settings?.autoPrint || settings.paper === 'pdf') return;
		try {
			await this.context.sale.receiptPrint(sale.id, false);
		} catch (rejection) {
			this.context.showError(`La venta se cobró, pero no se pudo imprimir: ${errorText(rejection)}`);
		}
	}
}
