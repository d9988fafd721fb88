import type {
	AccountPaymentMethod,
	AdjustDto,
	BackupStatusDto,
	BusinessDto,
	CashSessionDto,
	CashSessionReportItemDto,
	CashStatusDto,
	CategoryDto,
	ConnectionInfoDto,
	CreateUserDto,
	CsvImportResultDto,
	CustomerAccountDto,
	CustomerDto,
	CustomerListItemDto,
	CustomerQueryDto,
	DocumentPreviewDto,
	LocalBackupInfoDto,
	ManualCashMovementKind,
	Money,
	PdfFileDto,
	ProductDto,
	ProductPageDto,
	ProductQueryDto,
	PurchaseDto,
	PurchaseRequestDto,
	PurchaseSummaryDto,
	RequestLineDto,
	ResetPasswordDto,
	SaleDetailDto,
	SaleQuoteDto,
	SaleRequestDto,
	SaleSummaryDto,
	SalesReportDto,
	StockLevelDto,
	StockMovementDto,
	StockPageDto,
	StockQueryDto,
	SupplierDto,
	SyncStatus,
	TaxCategoryDto,
	TerminalSettingsDto,
	UpdateStatusDto,
	UpdateUserDto,
	UserActiveDto,
	UserDto
} from './types';

type NoArgs = Record<string, never>;
type Range = { fromMs: number; toMs: number };

/**
 * Every command of the back end with the JSON object it takes and the JSON it answers.
 * Keys are the back end's camelCase argument names; a command without arguments takes {}.
 * Replies the page never reads are typed `null`.
 */
export interface Commands {
	auth_restore_session: { args: NoArgs; reply: UserDto | null };
	auth_login: { args: { username: string; password: string; remember: boolean }; reply: UserDto };
	auth_renew_web_session: { args: { password: string }; reply: UserDto };
	auth_google_login: { args: { remember: boolean }; reply: UserDto };
	auth_google_register: {
		args: {
			businessName: string;
			taxId: string;
			phone: string;
			address: string;
			receiptFooter: string;
			taxEnabled: boolean;
			remember: boolean;
		};
		reply: UserDto;
	};
	auth_logout: { args: NoArgs; reply: null };
	auth_forget_user: { args: NoArgs; reply: null };

	users_list: { args: NoArgs; reply: UserDto[] };
	users_create: { args: { input: CreateUserDto }; reply: UserDto };
	users_update: { args: { input: UpdateUserDto }; reply: null };
	users_set_active: { args: { input: UserActiveDto }; reply: null };
	users_reset_password: { args: { input: ResetPasswordDto }; reply: null };

	business_get: { args: NoArgs; reply: BusinessDto };
	business_save_settings: { args: { settings: TerminalSettingsDto }; reply: TerminalSettingsDto };
	sync_status: { args: NoArgs; reply: SyncStatus };
	sync_pull_now: { args: NoArgs; reply: SyncStatus };
	connection_info: { args: NoArgs; reply: ConnectionInfoDto };
	backup_status: { args: NoArgs; reply: BackupStatusDto };
	backup_run_now: { args: NoArgs; reply: BackupStatusDto };
	local_backup_info: { args: NoArgs; reply: LocalBackupInfoDto };
	local_backup_create: { args: NoArgs; reply: LocalBackupInfoDto };
	local_backup_open_folder: { args: NoArgs; reply: null };
	local_backup_restore: { args: { source: string }; reply: null };
	local_backup_rollback: { args: NoArgs; reply: null };
	local_backup_restore_notice: { args: NoArgs; reply: string | null };

	cash_status: { args: NoArgs; reply: CashStatusDto | null };
	/** The drawer after the change; null when it was closed meanwhile from another page. */
	cash_open: { args: { openingFloat: Money }; reply: CashStatusDto | null };
	cash_add_movement: {
		args: { kind: ManualCashMovementKind; amount: Money; reason: string };
		reply: CashStatusDto | null;
	};
	cash_close: { args: { counted: Money; notes: string | null }; reply: CashSessionDto };
	cash_report_preview: { args: { sessionId: string }; reply: DocumentPreviewDto };
	cash_report_print: { args: { sessionId: string }; reply: null };
	cash_report_pdf: { args: { sessionId: string }; reply: PdfFileDto };

	catalog_products: { args: { query: ProductQueryDto }; reply: ProductPageDto };
	catalog_product_by_barcode: { args: { barcode: string }; reply: ProductDto | null };
	catalog_categories: { args: NoArgs; reply: CategoryDto[] };
	catalog_tax_categories: { args: NoArgs; reply: TaxCategoryDto[] };
	catalog_save_product: { args: { product: ProductDto }; reply: ProductDto };
	catalog_set_product_active: { args: { id: string; active: boolean }; reply: ProductDto };
	catalog_save_category: { args: { id: string | null; name: string }; reply: CategoryDto };
	catalog_delete_category: { args: { id: string }; reply: null };
	catalog_export_csv: { args: NoArgs; reply: string };
	catalog_import_csv: { args: { text: string }; reply: CsvImportResultDto };

	customer_list: { args: { query: CustomerQueryDto }; reply: CustomerListItemDto[] };
	customer_account: { args: { id: string }; reply: CustomerAccountDto };
	customer_save: { args: { customer: CustomerDto }; reply: CustomerDto };
	customer_set_active: { args: { id: string; active: boolean }; reply: CustomerDto };
	customer_receive_payment: {
		args: { customerId: string; amount: Money; method: AccountPaymentMethod; reference: string | null };
		reply: CustomerAccountDto;
	};
	statement_preview: { args: { customerId: string }; reply: DocumentPreviewDto };
	statement_print: { args: { customerId: string }; reply: null };
	statement_pdf: { args: { customerId: string }; reply: PdfFileDto };

	inventory_levels: { args: { query: StockQueryDto }; reply: StockPageDto };
	inventory_low_count: { args: NoArgs; reply: number };
	inventory_movements: { args: { productId: string }; reply: StockMovementDto[] };
	inventory_adjust: { args: { args: AdjustDto }; reply: StockLevelDto };
	supplier_list: { args: { includeInactive: boolean }; reply: SupplierDto[] };
	supplier_save: { args: { supplier: SupplierDto }; reply: SupplierDto };
	supplier_set_active: { args: { id: string; active: boolean }; reply: SupplierDto };
	purchase_record: { args: { request: PurchaseRequestDto }; reply: PurchaseDto };
	purchase_list: { args: NoArgs; reply: PurchaseSummaryDto[] };
	purchase_get: { args: { id: string }; reply: PurchaseDto };

	report_sales: { args: Range; reply: SalesReportDto };
	report_sales_csv: { args: Range; reply: string };
	report_products_csv: { args: Range; reply: string };
	report_cash_sessions: { args: NoArgs; reply: CashSessionReportItemDto[] };

	sale_quote: { args: { lines: RequestLineDto[] }; reply: SaleQuoteDto };
	sale_complete: { args: { request: SaleRequestDto }; reply: SaleDetailDto };
	sale_get: { args: { id: string }; reply: SaleDetailDto };
	sale_list_current: { args: NoArgs; reply: SaleSummaryDto[] };
	sale_history: { args: NoArgs; reply: SaleSummaryDto[] };
	sale_void: { args: { saleId: string; reason: string }; reply: SaleDetailDto };
	receipt_preview: { args: { saleId: string; copy: boolean }; reply: DocumentPreviewDto };
	receipt_print: { args: { saleId: string; copy: boolean }; reply: null };
	receipt_pdf: { args: { saleId: string; copy: boolean }; reply: PdfFileDto };
	receipt_printers: { args: NoArgs; reply: string[] };

	update_status: { args: NoArgs; reply: UpdateStatusDto };
	update_check_now: { args: NoArgs; reply: UpdateStatusDto };
	update_install: { args: NoArgs; reply: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandReply<K extends CommandName> = Commands[K]['reply'];

/**
 * Commands that take a file the user picked in the browser, sent whole as the call's body and read
 * by the program as it arrives; browser mode only (the desktop window passes the chosen path instead).
 */
export interface UploadCommands {
	local_backup_restore_upload: { reply: null };
}

export type UploadCommandName = keyof UploadCommands;

/** A file type offered by the native file dialogs. */
export interface DialogFilter {
	name: string;
	extensions: string[];
}

/** Operations of the desktop shell itself; they never reach the command dispatcher. */
export interface ShellOperations {
	__window_minimize: { args: NoArgs; reply: null };
	__window_toggle_maximize: { args: NoArgs; reply: null };
	__window_close: { args: NoArgs; reply: null };
	__window_start_dragging: { args: NoArgs; reply: null };
	__dialog_open: { args: { title: string; filters: DialogFilter[]; defaultPath: string | null }; reply: string | null };
	__dialog_save: { args: { title: string; filters: DialogFilter[]; defaultPath: string | null }; reply: string | null };
	__save_file: { args: { path: string; bytes: number[] } | { path: string; text: string }; reply: null };
	__read_file: { args: { path: string }; reply: string };
	__open_url: { args: { url: string }; reply: null };
}

export type ShellOperationName = keyof ShellOperations;
