import type { InventoryPort } from '$lib/api/adapters/inventory';
import type {
	AdjustDto,
	PurchaseRequestDto,
	StockLevelDto,
	StockPageDto,
	StockQueryDto,
	SupplierDto
} from '$lib/api/types';

/** The back end's own page size applies, so no limit is sent. */
export type StockSearch = Omit<StockQueryDto, 'limit'>;

export class InventoryStore {
	page = $state<StockPageDto>({ items: [], total: 0 });
	suppliers = $state<SupplierDto[]>([]);
	lowCount = $state(0);
	loading = $state(false);

	constructor(readonly port: InventoryPort) {}

	async search(query: StockSearch): Promise<void> {
		this.loading = true;
		try {
			this.page = await this.port.levels(query);
		} finally {
			this.loading = false;
		}
	}

	async refreshLowCount(): Promise<void> {
		this.lowCount = await this.port.lowCount();
	}

	/** The adjustment is done once the back end answers; a stale low-stock count is not worth an error. */
	async adjust(args: AdjustDto): Promise<StockLevelDto> {
		const level = await this.port.adjust(args);
		await this.refreshLowCount().catch(() => undefined);
		return level;
	}

	async loadSuppliers(includeInactive = false): Promise<void> {
		this.suppliers = await this.port.suppliers(includeInactive);
	}

	async saveSupplier(supplier: SupplierDto): Promise<SupplierDto> {
		const saved = await this.port.saveSupplier(supplier);
		await this.loadSuppliers(true);
		return saved;
	}

	async setSupplierActive(id: string, active: boolean): Promise<SupplierDto> {
		const saved = await this.port.setSupplierActive(id, active);
		await this.loadSuppliers(true);
		return saved;
	}

	movements(productId: string) {
		return this.port.movements(productId);
	}

	recordPurchase(request: PurchaseRequestDto) {
		return this.port.recordPurchase(request);
	}

	purchases() {
		return this.port.purchases();
	}

	purchase(id: string) {
		return this.port.purchase(id);
	}
}
