import type { SalePort } from '$lib/api/adapters/sale';
import { errorText } from '$lib/api/error-text';
import type {
	CustomerDto,
	DiscountDto,
	PaymentDto,
	ProductDto,
	QuantityMilli,
	RequestLineDto,
	SaleDetailDto,
	SaleQuoteDto,
	SaleSummaryDto
} from '$lib/api/types';

export interface CartLine {
	key: number;
	product: ProductDto;
	quantityMilli: QuantityMilli;
	discount: DiscountDto | null;
}

/** A stored sale, and the text of a failed reload of the recent sales when that followed it. */
export interface CompletedSale {
	sale: SaleDetailDto;
	refreshError: string | null;
}

export class SaleStore {
	lines = $state<CartLine[]>([]);
	quote = $state<SaleQuoteDto | null>(null);
	quoteError = $state('');
	recent = $state<SaleSummaryDto[]>([]);
	customer = $state<CustomerDto | null>(null);
	nextKey = $state(1);
	quoteSeq = $state(0);
	isEmpty = $derived(this.lines.length === 0);
	/** While a charge is on its way; a line added meanwhile would be cleared with the cart it charges. */
	completing = $state(false);
	/** The newest pricing of the cart. */
	#pricing: Promise<void> = Promise.resolve();

	constructor(readonly port: SalePort) {}

	/** Adds to an undiscounted line of the same product; a discounted line keeps its own quantity. */
	add(product: ProductDto, quantityMilli: QuantityMilli = 1000): Promise<void> {
		const existing = this.lines.find((line) => line.product.id === product.id && line.discount === null);
		if (existing) {
			existing.quantityMilli += quantityMilli;
		} else {
			this.lines.push({ key: this.nextKey, product, quantityMilli, discount: null });
			this.nextKey += 1;
		}
		return this.requote();
	}

	setQuantity(key: number, quantityMilli: QuantityMilli): Promise<void> {
		const line = this.lines.find((candidate) => candidate.key === key);
		if (line) line.quantityMilli = quantityMilli;
		return this.requote();
	}

	setDiscount(key: number, discount: DiscountDto | null): Promise<void> {
		const line = this.lines.find((candidate) => candidate.key === key);
		if (line) line.discount = discount;
		return this.requote();
	}

	remove(key: number): Promise<void> {
		this.lines = this.lines.filter((line) => line.key !== key);
		return this.requote();
	}

	/**
	 * Prices the cart as it is now. Answers may come back out of order; only the answer to the
	 * newest request is kept. Never rejects, so a cart change never fails.
	 */
	requote(): Promise<void> {
		const pricing = this.#price();
		this.#pricing = pricing;
		return pricing;
	}

	/** Resolves once the cart as it is now is priced, or its pricing has failed. */
	async priced(): Promise<void> {
		let pricing: Promise<void>;
		do {
			pricing = this.#pricing;
			await pricing;
		} while (pricing !== this.#pricing);
	}

	async #price(): Promise<void> {
		this.quoteSeq += 1;
		const seq = this.quoteSeq;
		if (this.lines.length === 0) {
			this.quote = null;
			this.quoteError = '';
			return;
		}
		try {
			const quote = await this.port.quote(this.requestLines());
			if (seq !== this.quoteSeq) return;
			this.quote = quote;
			this.quoteError = '';
		} catch (error) {
			if (seq !== this.quoteSeq) return;
			this.quote = null;
			this.quoteError = errorText(error);
		}
	}

	requestLines(): RequestLineDto[] {
		return this.lines.map((line) => ({
			productId: line.product.id,
			quantityMilli: line.quantityMilli,
			discount: line.discount ? { ...line.discount } : null
		}));
	}

	/** Also drops a quote still on its way, so an emptied cart never shows an old total. */
	clear(): void {
		this.lines = [];
		this.customer = null;
		this.quote = null;
		this.quoteError = '';
		this.quoteSeq += 1;
	}

	/**
	 * Once `sale_complete` has answered the sale is stored: a failed reload of the recent sales is
	 * handed back beside the sale and never as a rejection, so no caller can take it for a refused
	 * sale and offer to charge the same customer again.
	 */
	async complete(payments: PaymentDto[]): Promise<CompletedSale> {
		this.completing = true;
		let sale: SaleDetailDto;
		try {
			sale = await this.port.complete({
				lines: this.requestLines(),
				payments,
				customerId: this.customer?.id ?? null
			});
			this.clear();
		} finally {
			this.completing = false;
		}
		try {
			await this.refreshRecent();
			return { sale, refreshError: null };
		} catch (error) {
			return { sale, refreshError: errorText(error) };
		}
	}

	async void(saleId: string, reason: string): Promise<SaleDetailDto> {
		const sale = await this.port.void(saleId, reason);
		await this.refreshRecent();
		return sale;
	}

	async refreshRecent(): Promise<void> {
		this.recent = await this.port.listCurrent();
	}

	history() {
		return this.port.history();
	}

	receiptPreview(saleId: string, copy: boolean) {
		return this.port.receiptPreview(saleId, copy);
	}

	receiptPrint(saleId: string, copy: boolean) {
		return this.port.receiptPrint(saleId, copy);
	}

	receiptPdf(saleId: string, copy: boolean) {
		return this.port.receiptPdf(saleId, copy);
	}

	printers() {
		return this.port.printers();
	}
}
